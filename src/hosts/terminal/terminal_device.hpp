#pragma once
// The terminal the program runs in (standard input and output), taken over for the
// emulated screen and always given back.
//
// While a TerminalDevice lives, the terminal is in raw mode (no echo, no line editing,
// no signals from Ctrl+C, Ctrl+Z or Ctrl+\, no flow control from Ctrl+S) and shows the
// alternate screen with the cursor hidden and autowrap off. The settings and the normal
// screen come back on every way out: the destructor, exit(), and every signal that ends
// or stops the program, crashes included (the handler restores, then the signal takes its
// usual course). SIGINT, SIGTERM, SIGHUP and SIGQUIT do not end the program themselves:
// they are noted, and the host ends the program cleanly at its next key read. A stop
// (SIGTSTP from outside) is noted too: the host then takes the answers the terminal still
// owes it and stops (stop()), which gives the terminal back while stopped; SIGCONT notes
// that the terminal must be taken over and drawn again. These signals are blocked except
// while the device waits for input, reads it, or waits for a stalled terminal to take
// output, so that none slips in between a look at the notes and a wait, and a stop is
// taken even while the terminal takes nothing.
//
// The device writes through a description of the terminal of its own, without blocking,
// so that waiting for a stalled terminal leaves signals deliverable and the shell's own
// description of the terminal stays as it was. A crash gives the terminal back in its
// handler, taking first the replies the terminal still owes (setOwedReplies), for at most
// 100 ms, so that none reaches the shell as typed text. A hang-up (the terminal closed)
// ends the program cleanly: the SIGHUP that comes with it is taken, not left to end the
// program once the handlers are gone.
//
// While the terminal is taken, what the program writes to standard output and standard
// error (when they are the terminal: a key script's dumps to "-", messages) is held back
// and written once the terminal is given back, so that it neither scribbles over the
// screen nor vanishes with the alternate screen.
//
// The state the signal handlers need is process-wide, so at most one TerminalDevice may
// exist at a time.
#include <string_view>

#include "hosts/terminal/frame_writer.hpp"

namespace pendulum::hosts::terminal {

// Whether standard input and standard output are both terminals.
bool standardStreamsAreTerminals();

class TerminalDevice {
public:
    // Takes the terminal over. Throws std::runtime_error when standard input or output is
    // not a terminal or its settings cannot be changed.
    TerminalDevice();
    ~TerminalDevice();
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;

    // Gives the terminal back now (settings, normal screen, cursor); later calls and the
    // destructor do nothing more.
    void release();

    // Gives the terminal back and stops the program as SIGTSTP does; returns once it is
    // continued (takeContinued() then says so). Nothing when released already.
    void stop();

    // Takes the terminal over again after a stop (SIGCONT).
    void resume();

    // The terminal's size in cells; 80 x 24 when it cannot be asked.
    TerminalSize size() const;

    // Writes all of `bytes` to the terminal, waiting while it takes nothing. Returns false
    // when it gave up: the terminal is gone, or a stop signal (or a stop) was noted while
    // it waited; the terminal then holds part of `bytes`.
    bool write(std::string_view bytes) const;

    // Whether the terminal hung up (seen by a write or a read).
    bool hungUp() const;

    // Reads what the terminal has sent without waiting. Returns the bytes read into
    // `buffer` (0 when none); -1 when the terminal is gone (hung up, closed).
    int read(char* buffer, int room) const;

    // Waits until the terminal sends something, a signal arrives or `timeoutNanoseconds`
    // pass. Returns whether the terminal has something to read (or hung up): false after a
    // timeout or a signal.
    bool waitForInput(long long timeoutNanoseconds) const;

    // The signal noted by SIGINT, SIGTERM, SIGHUP or SIGQUIT, 0 when none.
    static int stopSignal();
    // Whether the terminal was resized (SIGWINCH), continued (SIGCONT) or a stop was asked
    // for (SIGTSTP) since the last call; each call clears what it reports.
    static bool takeResized();
    static bool takeContinued();
    static bool takeStopAsked();

    // How many device-attribute replies the terminal still owes, for the crash handler.
    static void setOwedReplies(int owed);
};

} // namespace pendulum::hosts::terminal
