#pragma once
// The terminal host: the emulated screen in the terminal the program was started from.
//
// One text cell of the screen is one terminal cell, the grid centred in the terminal;
// characters show as themselves, graphics as block glyphs (cell_renderer.hpp). Every key
// read is a frame boundary, as in the window: when the screen changed since the last read,
// the host keeps the pace of one pass per 1/60 s that a window's refresh gives, so the
// simulation runs at the same speed in both. Frames go out at most 30 times a second and
// never faster than the terminal takes them: after each frame the host asks the terminal
// for its device attributes, and lets further frames go only while the bytes it has not
// heard back about fit what the link takes (frame_flow.hpp), so a distant link keeps a few
// frames in flight and a slow one never builds a backlog. When nothing changed and no
// key is waiting, a key read waits for input until the next pass is due instead of
// spinning; once the screen has been still for half a second (a prompt, the help screen)
// the passes come ten times a second, so waiting for a key costs next to nothing.
//
// A terminal with fewer rows than the grid (80 x 24 for a 30-row screen) shows every row
// that holds text and squeezes the rows of drawing between them (CellRenderer::planRows).
// A terminal too small even for that, or narrower than the grid, shows one line saying
// the size needed, and the screen comes back when it is made larger; meanwhile q, Esc
// and Ctrl+C end the program and other keys are dropped, unseen. Ctrl+L draws every
// cell anew, as terminal programs do, and is no key of the program's.
//
// Where the locale's character set is not UTF-8 the terminal gets ASCII alone; TERM=linux
// gets half blocks (its console font has no quadrants); a terminal that cannot place its
// cursor (TERM=dumb) is refused.
//
// When the program has ended after an error, the last screen stays, with the reason on
// the terminal's last row, until a key is pressed; the terminal is given back before the
// reason goes to standard error.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/host.hpp"
#include "hosts/host_entry.hpp"
#include "hosts/terminal/cell_renderer.hpp"
#include "hosts/terminal/colour_depth.hpp"

namespace pendulum::hosts {

struct TerminalOptions {
    // Each found from the environment when not set: TERM, COLORTERM, the locale.
    std::optional<terminal::GlyphSet> glyphs;
    std::optional<terminal::ColourDepth> colours;
    std::optional<terminal::Charset> charset;
};

class TerminalHost : public console::Host {
public:
    // Takes the terminal over (terminal_device.hpp). Throws std::runtime_error when
    // standard input and output are not both terminals, or TERM names one that cannot
    // place its cursor.
    explicit TerminalHost(TerminalOptions options = {});
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // Shows the screen when a frame is due, then returns the next key. Throws ProgramEnd
    // (status 0) once SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived or the terminal is gone.
    console::Key pollKey(const console::Screen& screen) override;
    // Waits `iterations` x microsecondsPerIdleIteration, taking keys meanwhile.
    void idle(std::int32_t iterations) override;

    // Gives the terminal back. After an error it first shows the last screen, with the
    // reason on the terminal's last row, until a key is pressed (or a stop signal comes,
    // or the terminal is gone).
    void programEnded(int status, const std::string& reason,
                      const console::Screen& lastScreen) override;

    // Time the host waits per idle iteration, as the window does.
    static constexpr int microsecondsPerIdleIteration = 10;
    // The pace of passes while the screen changes, and the shortest time between frames.
    static constexpr std::chrono::nanoseconds passPeriod{1'000'000'000 / 60};
    static constexpr std::chrono::nanoseconds framePeriod{1'000'000'000 / 30};
    // How long giving the terminal back (at the end, on a stop) waits for the replies it
    // still owes.
    static constexpr std::chrono::milliseconds replySettleTimeout{500};

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The options of the terminal host on the command line: --glyphs, --colors and --charset.
inline constexpr std::string_view glyphSetNames[] = {"quadrant", "sextant", "half"};
inline constexpr std::string_view colourDepthNames[] = {"16", "256", "truecolor"};
inline constexpr std::string_view charsetNames[] = {"utf-8", "ascii"};
inline constexpr HostOption terminalHostOptions[] = {
    {"glyphs", "the terminal's block glyphs for graphics (default quadrant; half for the Linux console)",
     glyphSetNames},
    {"colors", "the terminal's colours (default: what it says it has)", colourDepthNames},
    {"charset", "the terminal's characters (default: the locale's; ascii where it is not UTF-8)", charsetNames},
};

// The options given, as the host takes them; throws std::invalid_argument for a value
// that names nothing.
TerminalOptions terminalOptionsOf(const HostSettings& settings);

// Takes the terminal over; the error says "no terminal" and why.
std::unique_ptr<console::Host> openTerminalHost(const HostOptions& options);
inline constexpr HostEntry terminalHostEntry{"terminal", openTerminalHost, terminalHostOptions};

} // namespace pendulum::hosts
