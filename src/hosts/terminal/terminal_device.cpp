#include "hosts/terminal/terminal_device.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pendulum::hosts::terminal {

namespace {

// Alternate screen, autowrap off, cursor hidden.
constexpr std::string_view enterModes = "\x1b[?1049h\x1b[?7l\x1b[?25l";
// An unfinished synchronised update ended, colours reset, autowrap and cursor back, and
// the normal screen with what it showed before.
constexpr std::string_view leaveModes = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr std::array stopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array crashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Everything the signal handlers touch. Only async-signal-safe calls use it there.
struct Shared {
    int input = STDIN_FILENO;
    // The terminal as the device writes it: a description of its own, without blocking
    // (standard output's when the terminal cannot be opened again).
    int output = STDOUT_FILENO;
    bool ownOutput = false;
    volatile sig_atomic_t hungUp = 0;
    volatile sig_atomic_t cutShort = 0; // a write stopped inside a sequence
    volatile sig_atomic_t owedReplies = 0;
    termios saved{};
    termios raw{};
    volatile sig_atomic_t taken = 0; // the terminal is in the program's modes
    // While the terminal is taken, standard output and standard error, where they are a
    // terminal, write into files in memory (each stream's own descriptor kept), written
    // out once the terminal is given back.
    struct Held {
        int stream;
        int saved = -1;
        int held = -1;
    };
    Held held[2] = {{STDOUT_FILENO}, {STDERR_FILENO}};
    volatile sig_atomic_t stopSignal = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t stopAsked = 0;
    bool exitHookInstalled = false;
    // The noted signals are blocked except while the device waits for input, so that a
    // signal can never slip in between a look at the notes and the wait.
    sigset_t noted{};
    sigset_t maskBefore{};
    sigset_t maskWhileWaiting{};
};
Shared shared;

// Polls standard input for up to `timeout`, taking the noted signals meanwhile. Returns
// poll's revents, or -1 when a signal ended the wait.
int pollInput(const timespec& timeout) {
    pollfd ready{shared.input, POLLIN, 0};
    const int polled = ::ppoll(&ready, 1, &timeout, &shared.maskWhileWaiting);
    if (polled < 0) return errno == EINTR ? -1 : 0;
    return polled == 0 ? 0 : ready.revents;
}

struct SavedAction {
    int signal;
    struct sigaction action;
};
std::array<SavedAction, stopSignals.size() + crashSignals.size() + 3> savedActions{};
std::size_t savedActionCount = 0;

// Waits until `fd` takes output, for at most `timeout` (forever when null), taking the
// noted signals meanwhile. Returns poll's revents; 0 on a timeout, -1 when a signal ended
// the wait.
int pollOutput(int fd, const timespec* timeout) {
    pollfd ready{fd, POLLOUT, 0};
    const int polled = ::ppoll(&ready, 1, timeout, &shared.maskWhileWaiting);
    if (polled < 0) return errno == EINTR ? -1 : POLLERR;
    return polled == 0 ? 0 : ready.revents;
}

bool stopNoted() { return shared.stopSignal != 0 || shared.stopAsked != 0; }

// Writes all of `bytes`. While `fd` takes nothing it waits, giving up when the terminal
// is gone or, with `stoppable`, a stop is noted; when `patience` is given, also after
// that long without progress. Async-signal-safe.
bool writeAll(int fd, std::string_view bytes, bool stoppable, const timespec* patience = nullptr) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(std::size_t(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            if (stoppable && stopNoted()) return false;
            const int events = pollOutput(fd, patience);
            if (events == 0 && patience) return false;
            if (events > 0 && (events & (POLLHUP | POLLERR | POLLNVAL)) && !(events & POLLOUT)) {
                shared.hungUp = 1;
                return false;
            }
            continue;
        }
        shared.hungUp = 1; // the terminal is gone
        return false;
    }
    return true;
}

// The device's writes to the terminal: a stop while it stalls gives up the write.
bool writeTerminal(std::string_view bytes) {
    const bool whole = writeAll(shared.output, bytes, true);
    if (!whole) shared.cutShort = 1;
    return whole;
}

// Standard output and standard error go to files in memory from now on, where they are
// a terminal (the one the screen is drawn on, most likely) and such files can be had.
void holdStreams() {
    for (Shared::Held& stream : shared.held) {
        if (::isatty(stream.stream) != 1) continue;
        const int held = ::memfd_create("pendulum-held-output", MFD_CLOEXEC);
        if (held < 0) continue;
        const int saved = ::fcntl(stream.stream, F_DUPFD_CLOEXEC, 3);
        if (saved < 0 || ::dup2(held, stream.stream) < 0) {
            if (saved >= 0) ::close(saved);
            ::close(held);
            continue;
        }
        stream.saved = saved;
        stream.held = held;
    }
}

// The streams back where they were, and what was held written to them, standard output
// first. Async-signal-safe.
void releaseStreams() {
    for (Shared::Held& stream : shared.held) {
        if (stream.held < 0) continue;
        ::dup2(stream.saved, stream.stream);
        ::close(stream.saved);
        stream.saved = -1;
        const int held = stream.held;
        stream.held = -1;
        ::lseek(held, 0, SEEK_SET);
        char buffer[512];
        const timespec patience{1, 0};
        for (;;) {
            const ssize_t got = ::read(held, buffer, sizeof buffer);
            if (got <= 0) break;
            if (!writeAll(stream.stream, {buffer, std::size_t(got)}, false, &patience)) break;
        }
        ::close(held);
    }
}

// Takes from the terminal, for at most 100 ms, the device-attribute replies it still owes
// (CSI ? ... c), dropping whatever else comes meanwhile. Async-signal-safe.
void drainOwedReplies() {
    int owed = shared.owedReplies;
    if (owed <= 0) return;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    int state = 0; // 1 after Esc, 2 after Esc [, 3 inside a reply
    while (owed > 0) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long passed = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        const long long left = 100'000'000LL - passed;
        if (left <= 0) return;
        pollfd ready{shared.input, POLLIN, 0};
        const timespec timeout{0, long(left)};
        if (::ppoll(&ready, 1, &timeout, nullptr) <= 0 || !(ready.revents & POLLIN)) return;
        char buffer[256];
        const ssize_t got = ::read(shared.input, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\x1b') state = 1;
            else if (state == 1) state = c == '[' ? 2 : 0;
            else if (state == 2) state = c == '?' ? 3 : 0;
            else if (state == 3 && c >= 0x40 && c <= 0x7E) {
                if (c == 'c') --owed;
                state = 0;
            }
        }
    }
}

// Async-signal-safe: write(2), tcsetattr(3) and descriptor calls only. A terminal that
// takes nothing gets a second to take the modes back.
void giveBack() {
    if (!shared.taken) return;
    shared.taken = 0;
    const timespec patience{1, 0};
    // A write cut short may have left a sequence unfinished: CAN ends it.
    if (shared.cutShort) writeAll(shared.output, "\x18", false, &patience);
    shared.cutShort = 0;
    writeAll(shared.output, leaveModes, false, &patience);
    ::tcsetattr(shared.input, TCSANOW, &shared.saved);
    releaseStreams();
}

void takeOver() {
    ::tcsetattr(shared.input, TCSANOW, &shared.raw);
    writeAll(shared.output, enterModes, true);
    holdStreams();
    shared.taken = 1;
}

// A description of the terminal of the device's own, for writes that never block; the
// shell's, which standard output shares, keeps its flags.
void openOutput() {
    shared.output = STDOUT_FILENO;
    shared.ownOutput = false;
    char path[256];
    if (::ttyname_r(STDOUT_FILENO, path, sizeof path) != 0) return;
    const int own = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return;
    shared.output = own;
    shared.ownOutput = true;
}

void closeOutput() {
    if (shared.ownOutput) ::close(shared.output);
    shared.output = STDOUT_FILENO;
    shared.ownOutput = false;
}

void giveBackAtExit() { giveBack(); }

void onStopSignal(int signal) { shared.stopSignal = signal; }
void onResize(int) { shared.resized = 1; }
void onContinue(int) {
    shared.continued = 1;
    shared.resized = 1; // the size may have changed while stopped
}

// The host stops at its next look at the notes (TerminalDevice::stop), once the terminal
// has answered what it was asked: an answer arriving after the terminal was given back
// would be read by the shell as typed text.
void onTerminalStop(int) { shared.stopAsked = 1; }

void onCrash(int signal) {
    if (shared.taken) {
        // The modes first, so the replies come to a terminal in its usual state; the
        // replies taken while the settings are still raw, then the settings.
        shared.taken = 0;
        const timespec patience{0, 100'000'000};
        writeAll(shared.output, leaveModes, false, &patience);
        drainOwedReplies();
        ::tcsetattr(shared.input, TCSANOW, &shared.saved);
        releaseStreams();
    }
    // The handler was reset to the usual action on entry: raising again dies as before.
    ::raise(signal);
}

void install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    SavedAction& saved = savedActions[savedActionCount++];
    saved.signal = signal;
    ::sigaction(signal, &action, &saved.action);
}

void installHandlers() {
    sigemptyset(&shared.noted);
    for (int signal : stopSignals) sigaddset(&shared.noted, signal);
    sigaddset(&shared.noted, SIGWINCH);
    sigaddset(&shared.noted, SIGCONT);
    sigaddset(&shared.noted, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &shared.noted, &shared.maskBefore);
    shared.maskWhileWaiting = shared.maskBefore;
    for (int signal : stopSignals) sigdelset(&shared.maskWhileWaiting, signal);
    sigdelset(&shared.maskWhileWaiting, SIGWINCH);
    sigdelset(&shared.maskWhileWaiting, SIGCONT);
    sigdelset(&shared.maskWhileWaiting, SIGTSTP);
    savedActionCount = 0;
    for (int signal : stopSignals) install(signal, onStopSignal, 0);
    for (int signal : crashSignals) install(signal, onCrash, SA_RESETHAND | SA_NODEFER);
    install(SIGWINCH, onResize, SA_RESTART);
    install(SIGCONT, onContinue, SA_RESTART);
    install(SIGTSTP, onTerminalStop, SA_RESTART);
}

void restoreHandlers() {
    if (savedActionCount == 0) return;
    // The noted signals still pending (the SIGHUP of a hang-up, a second Ctrl+C from
    // outside) are taken here: the program is ending as they ask.
    const timespec now{0, 0};
    while (::sigtimedwait(&shared.noted, nullptr, &now) > 0) {
    }
    for (std::size_t i = 0; i < savedActionCount; ++i)
        ::sigaction(savedActions[i].signal, &savedActions[i].action, nullptr);
    savedActionCount = 0;
    ::sigprocmask(SIG_SETMASK, &shared.maskBefore, nullptr);
}

} // namespace

bool standardStreamsAreTerminals() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

TerminalDevice::TerminalDevice() {
    if (!standardStreamsAreTerminals())
        throw std::runtime_error("standard input and output are not both terminals");
    if (::tcgetattr(shared.input, &shared.saved) != 0)
        throw std::runtime_error("cannot read the terminal's settings");
    shared.raw = shared.saved;
    shared.raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    shared.raw.c_oflag &= ~tcflag_t(OPOST);
    shared.raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    shared.raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    shared.raw.c_cflag |= CS8;
    shared.raw.c_cc[VMIN] = 0;
    shared.raw.c_cc[VTIME] = 0;
    shared.stopSignal = 0;
    shared.resized = 0;
    shared.continued = 0;
    shared.stopAsked = 0;
    shared.hungUp = 0;
    shared.cutShort = 0;
    shared.owedReplies = 0;
    if (!shared.exitHookInstalled) {
        std::atexit(giveBackAtExit);
        shared.exitHookInstalled = true;
    }
    installHandlers();
    if (::tcsetattr(shared.input, TCSANOW, &shared.raw) != 0) {
        restoreHandlers();
        throw std::runtime_error("cannot put the terminal into raw mode");
    }
    openOutput();
    writeAll(shared.output, enterModes, true);
    holdStreams();
    shared.taken = 1;
}

TerminalDevice::~TerminalDevice() { release(); }

void TerminalDevice::release() {
    giveBack();
    restoreHandlers();
    closeOutput();
}

void TerminalDevice::stop() {
    if (savedActionCount == 0) return; // released already
    giveBack();
    // Stop as the signal asks, with its usual action; continue here when woken, taking
    // the continue at once.
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &usual, &ours);
    sigset_t stopAndContinue;
    sigemptyset(&stopAndContinue);
    sigaddset(&stopAndContinue, SIGTSTP);
    sigaddset(&stopAndContinue, SIGCONT);
    sigset_t mask;
    ::sigprocmask(SIG_UNBLOCK, &stopAndContinue, &mask);
    shared.stopAsked = 0;
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    shared.continued = 1;
    shared.resized = 1;
}

void TerminalDevice::resume() {
    if (savedActionCount == 0) return; // released already
    takeOver();
}

TerminalSize TerminalDevice::size() const {
    winsize window{};
    if (::ioctl(shared.output, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0)
        return {window.ws_col, window.ws_row};
    return {};
}

bool TerminalDevice::write(std::string_view bytes) const { return shared.taken ? writeTerminal(bytes) : false; }

bool TerminalDevice::hungUp() const { return shared.hungUp != 0; }

void TerminalDevice::setOwedReplies(int owed) { shared.owedReplies = owed; }

int TerminalDevice::read(char* buffer, int room) const {
    const int events = pollInput(timespec{0, 0});
    if (events <= 0) return 0;
    if ((events & POLLIN) == 0) {
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
        shared.hungUp = 1;
        return -1;
    }
    for (;;) {
        const ssize_t got = ::read(shared.input, buffer, std::size_t(room));
        if (got > 0) return int(got);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return 0;
        shared.hungUp = 1;
        return -1; // readable, yet nothing: the terminal hung up
    }
}

bool TerminalDevice::waitForInput(long long timeoutNanoseconds) const {
    if (timeoutNanoseconds < 0) timeoutNanoseconds = 0;
    const timespec timeout{time_t(timeoutNanoseconds / 1000000000LL), long(timeoutNanoseconds % 1000000000LL)};
    return pollInput(timeout) > 0;
}

int TerminalDevice::stopSignal() { return shared.stopSignal; }

bool TerminalDevice::takeResized() {
    const bool resized = shared.resized != 0;
    shared.resized = 0;
    return resized;
}

bool TerminalDevice::takeStopAsked() {
    const bool asked = shared.stopAsked != 0;
    shared.stopAsked = 0;
    return asked;
}

bool TerminalDevice::takeContinued() {
    const bool continued = shared.continued != 0;
    shared.continued = 0;
    return continued;
}

} // namespace pendulum::hosts::terminal
