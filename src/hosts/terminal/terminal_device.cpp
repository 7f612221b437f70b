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
    int output = STDOUT_FILENO;
    termios saved{};
    termios raw{};
    volatile sig_atomic_t taken = 0; // the terminal is in the program's modes
    // While the terminal is taken and standard error is a terminal, what the program
    // writes to standard error is held in `heldErrors` (standard error's own descriptor
    // kept as `error`) and written out once the terminal is given back.
    int error = -1;
    int heldErrors = -1;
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

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(std::size_t(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            return; // the terminal is gone
        }
    }
}

// Standard error goes to a file in memory from now on, when it is a terminal (the one
// the screen is drawn on, most likely) and such a file can be had.
void holdErrors() {
    if (::isatty(STDERR_FILENO) != 1) return;
    const int held = ::memfd_create("pendulum-standard-error", MFD_CLOEXEC);
    if (held < 0) return;
    const int error = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (error < 0 || ::dup2(held, STDERR_FILENO) < 0) {
        if (error >= 0) ::close(error);
        ::close(held);
        return;
    }
    shared.error = error;
    shared.heldErrors = held;
}

// Standard error back where it was, and what was held written to it. Async-signal-safe.
void releaseErrors() {
    if (shared.heldErrors < 0) return;
    ::dup2(shared.error, STDERR_FILENO);
    ::close(shared.error);
    shared.error = -1;
    const int held = shared.heldErrors;
    shared.heldErrors = -1;
    ::lseek(held, 0, SEEK_SET);
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(held, buffer, sizeof buffer);
        if (got <= 0) break;
        writeAll(STDERR_FILENO, {buffer, std::size_t(got)});
    }
    ::close(held);
}

// Async-signal-safe: write(2), tcsetattr(3) and descriptor calls only.
void giveBack() {
    if (!shared.taken) return;
    shared.taken = 0;
    writeAll(shared.output, leaveModes);
    ::tcsetattr(shared.input, TCSANOW, &shared.saved);
    releaseErrors();
}

void takeOver() {
    ::tcsetattr(shared.input, TCSANOW, &shared.raw);
    writeAll(shared.output, enterModes);
    holdErrors();
    shared.taken = 1;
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
    giveBack();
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
    if (!shared.exitHookInstalled) {
        std::atexit(giveBackAtExit);
        shared.exitHookInstalled = true;
    }
    installHandlers();
    if (::tcsetattr(shared.input, TCSANOW, &shared.raw) != 0) {
        restoreHandlers();
        throw std::runtime_error("cannot put the terminal into raw mode");
    }
    writeAll(shared.output, enterModes);
    holdErrors();
    shared.taken = 1;
}

TerminalDevice::~TerminalDevice() { release(); }

void TerminalDevice::release() {
    giveBack();
    restoreHandlers();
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

void TerminalDevice::write(std::string_view bytes) const {
    if (shared.taken) writeAll(shared.output, bytes);
}

int TerminalDevice::read(char* buffer, int room) const {
    const int events = pollInput(timespec{0, 0});
    if (events <= 0) return 0;
    if ((events & POLLIN) == 0) return (events & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
    for (;;) {
        const ssize_t got = ::read(shared.input, buffer, std::size_t(room));
        if (got > 0) return int(got);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return 0;
        return -1; // readable, yet nothing: the terminal hung up
    }
}

bool TerminalDevice::waitForInput(long long timeoutNanoseconds) const {
    if (timeoutNanoseconds < 0) timeoutNanoseconds = 0;
    const timespec timeout{time_t(timeoutNanoseconds / 1000000000LL), long(timeoutNanoseconds % 1000000000LL)};
    return pollInput(timeout) >= 0;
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
