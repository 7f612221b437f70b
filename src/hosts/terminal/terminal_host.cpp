#include "hosts/terminal/terminal_host.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "base/errors.hpp"
#include "console/screen.hpp"
#include "hosts/terminal/frame_writer.hpp"
#include "hosts/terminal/key_decoder.hpp"
#include "hosts/terminal/terminal_device.hpp"

namespace pendulum::hosts {

namespace {

using Clock = std::chrono::steady_clock;
using namespace terminal;

// The terminal answers with its device attributes once it has dealt with all before.
constexpr std::string_view requestAttributes = "\x1b[c";
// How long a key read waits for input when nothing changed.
constexpr auto promptWait = std::chrono::milliseconds(10);
// How often the held last screen looks for a key.
constexpr auto holdWait = std::chrono::milliseconds(50);
constexpr std::size_t outputRoom = 1 << 17; // more than a whole frame in 24-bit colour

// The line under the last screen: the reason, cut where the terminal is too narrow for
// it, so that what lets the screen go always shows. Standard error gets it whole.
std::string reasonLine(std::string_view reason, int columns) {
    constexpr std::string_view before = "pendulum: ";
    constexpr std::string_view after = " (press a key)";
    constexpr std::string_view cut = "...";
    const std::size_t width = std::size_t(std::max(0, columns));
    const std::size_t frame = before.size() + after.size();
    const std::size_t room = width > frame ? width - frame : 0;
    std::string line(before);
    if (reason.size() <= room) {
        line += reason;
    } else {
        line += reason.substr(0, room > cut.size() ? room - cut.size() : 0);
        line += cut;
    }
    line += after;
    return line;
}

long long nanosecondsUntil(Clock::time_point when, Clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when - now).count();
}

} // namespace

struct TerminalHost::Impl {
    TerminalDevice device;
    KeyDecoder keys;
    CellRenderer renderer;
    FrameWriter writer;
    std::vector<Cell> cells;
    std::string out;
    TerminalSize size;

    const console::Screen* screen = nullptr; // the screen last handed in
    bool shown = false;                      // the terminal shows shownVersion of it
    std::uint64_t shownVersion = 0;
    bool polled = false;                     // a key read saw polledVersion
    std::uint64_t polledVersion = 0;
    bool tooSmallShown = false;
    bool gone = false;                       // the terminal hung up

    Clock::time_point nextPass{};
    Clock::time_point lastFrame{};
    Clock::time_point replyDeadline{};
    int awaitedReplies = 0;
    bool answers = false; // the terminal has answered a request

    explicit Impl(const TerminalOptions& options)
        : renderer(options.glyphs),
          writer(options.colours.value_or(chooseColourDepth(std::getenv("COLORTERM"), terminfoColours()))),
          size(device.size()) {
        out.reserve(outputRoom);
        cells.reserve(80 * 30);
    }

    // Takes note of resizes, and of a stop and the continue after it; true when the
    // terminal must be drawn anew.
    bool noteSignals() {
        bool anew = false;
        if (TerminalDevice::takeStopAsked()) {
            takeOwedReplies();
            device.stop();
        }
        if (TerminalDevice::takeContinued()) {
            device.resume();
            anew = true;
        }
        if (TerminalDevice::takeResized()) {
            size = device.size();
            anew = true;
        }
        if (anew) {
            writer.forget();
            shown = false;
            tooSmallShown = false;
        }
        return anew;
    }

    bool stopping() const { return gone || TerminalDevice::stopSignal() != 0; }

    void readInput() {
        keys.setReplyOwed(awaitedReplies > 0);
        char buffer[256];
        for (;;) {
            const int got = device.read(buffer, int(sizeof buffer));
            if (got < 0) gone = true;
            if (got <= 0) break;
            keys.feed({buffer, std::size_t(got)}, Clock::now());
        }
        keys.expire(Clock::now());
        const int replies = keys.takeReplies();
        if (replies > 0) answers = true;
        awaitedReplies = std::max(0, awaitedReplies - replies);
        keys.setReplyOwed(awaitedReplies > 0);
    }

    // Before the terminal is given back: the answers it still owes, which would otherwise
    // reach whatever reads the terminal next (a shell, as typed text), are taken, waiting
    // for them at most replySettleTimeout. A terminal that never answered is not waited for.
    void takeOwedReplies() {
        const Clock::time_point end = Clock::now() + replySettleTimeout;
        while (answers && awaitedReplies > 0 && !gone) {
            const Clock::time_point now = Clock::now();
            if (now >= end) return;
            device.waitForInput(nanosecondsUntil(end, now));
            readInput();
        }
    }

    bool gridFits() const { return fits(size, screen->columns(), screen->rows()); }
    bool frameWaiting() const { return screen && (!shown || screen->version() != shownVersion); }

    // When the next frame may go: a frame period after the last, and once the terminal
    // answered the request sent after it (or the wait for that timed out).
    Clock::time_point frameDue() const {
        const Clock::time_point due = lastFrame + framePeriod;
        return awaitedReplies > 0 ? std::max(due, replyDeadline) : due;
    }

    // Shows the screen when it changed and a frame is due (at once with `now`).
    void show(bool now = false) {
        if (!screen || gone) return;
        if (!gridFits()) {
            if (!tooSmallShown) {
                out.clear();
                writer.message("needs a terminal of " + std::to_string(screen->columns()) + " x " +
                                   std::to_string(screen->rows()) + " (this one is " + std::to_string(size.columns) +
                                   " x " + std::to_string(size.rows) + ")",
                               size, out);
                device.write(out);
                tooSmallShown = true;
                shown = false;
            }
            return;
        }
        if (!frameWaiting()) return;
        const Clock::time_point time = Clock::now();
        if (!now && time < frameDue()) return;
        renderer.render(*screen, cells);
        out.clear();
        writer.frame(cells, screen->columns(), screen->rows(), size, out);
        if (!out.empty()) {
            out += requestAttributes;
            device.write(out);
            ++awaitedReplies;
            replyDeadline = time + replyTimeout;
            lastFrame = time;
        }
        shown = true;
        shownVersion = screen->version();
    }

    // Waits until `deadline`, taking input, showing frames as they fall due; with
    // `untilKey` it returns as soon as a key is waiting. Returns early on a stop signal.
    void waitUntil(Clock::time_point deadline, bool untilKey) {
        for (;;) {
            noteSignals();
            if (stopping()) return;
            show();
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return;
            Clock::time_point wake = std::min(deadline, keys.deadline());
            if (frameWaiting() && gridFits()) {
                const Clock::time_point due = frameDue();
                if (due > now) wake = std::min(wake, due);
            }
            device.waitForInput(nanosecondsUntil(wake, now));
            readInput();
            if (untilKey && keys.hasKey()) return;
        }
    }

    std::string pollKey(const console::Screen& current) {
        screen = &current;
        noteSignals();
        if (stopping()) throw base::ProgramEnd(0);
        readInput();
        if (!polled || current.version() != polledVersion) {
            polled = true;
            polledVersion = current.version();
            // One pass per passPeriod while the screen changes, as a window's refresh
            // paces it; a pass that comes late starts the count again.
            if (Clock::now() < nextPass) waitUntil(nextPass, false);
            const Clock::time_point now = Clock::now();
            nextPass = (now - nextPass < passPeriod ? nextPass : now) + passPeriod;
            show();
        } else if (!keys.hasKey()) {
            waitUntil(Clock::now() + promptWait, true);
        }
        if (stopping()) throw base::ProgramEnd(0);
        return keys.takeKey();
    }

    void hold(const console::Screen& last, std::string_view reason) {
        screen = &last;
        readInput();
        while (keys.hasKey()) keys.takeKey(); // only a key pressed from now on lets it go
        bool drawn = false;
        for (;;) {
            if (noteSignals()) drawn = false;
            if (stopping()) return;
            if (!drawn) {
                show(true);
                out.clear();
                writer.lastLine(reasonLine(reason, size.columns), size, out);
                device.write(out);
                drawn = true;
            }
            readInput();
            if (keys.hasKey()) return;
            device.waitForInput(std::chrono::duration_cast<std::chrono::nanoseconds>(holdWait).count());
        }
    }
};

TerminalHost::TerminalHost(TerminalOptions options) : impl_(std::make_unique<Impl>(options)) {}

TerminalHost::~TerminalHost() = default;

std::string TerminalHost::pollKey(const console::Screen& screen) { return impl_->pollKey(screen); }

void TerminalHost::idle(std::int32_t iterations) {
    if (iterations <= 0) return;
    const auto wait = std::chrono::microseconds(std::int64_t(iterations) * microsecondsPerIdleIteration);
    impl_->waitUntil(Clock::now() + wait, false);
}

void TerminalHost::programEnded(int status, const std::string& reason, const console::Screen& lastScreen) {
    try {
        if (status != 0) impl_->hold(lastScreen, reason);
        impl_->takeOwedReplies();
    } catch (...) {
        // Nothing more can be shown; the terminal is still given back.
    }
    impl_->device.release();
}

TerminalOptions terminalOptionsOf(const HostSettings& settings) {
    TerminalOptions options;
    if (const auto glyphs = settings.find("glyphs"); glyphs != settings.end()) {
        if (glyphs->second == "quadrant")
            options.glyphs = GlyphSet::quadrant;
        else if (glyphs->second == "sextant")
            options.glyphs = GlyphSet::sextant;
        else if (glyphs->second == "half")
            options.glyphs = GlyphSet::half;
        else
            throw std::invalid_argument("unknown glyphs \"" + glyphs->second + "\" (quadrant, sextant or half)");
    }
    if (const auto colours = settings.find("colors"); colours != settings.end()) {
        options.colours = parseColourDepth(colours->second);
        if (!options.colours)
            throw std::invalid_argument("unknown colors \"" + colours->second + "\" (16, 256 or truecolor)");
    }
    return options;
}

std::unique_ptr<console::Host> openTerminalHost(const HostOptions& options) {
    const TerminalOptions terminalOptions = terminalOptionsOf(options.settings);
    try {
        return std::make_unique<TerminalHost>(terminalOptions);
    } catch (const std::exception& failure) {
        throw std::runtime_error(std::string("no terminal (") + failure.what() + ")");
    }
}

} // namespace pendulum::hosts
