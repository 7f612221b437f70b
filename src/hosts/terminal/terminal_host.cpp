#include "hosts/terminal/terminal_host.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "base/errors.hpp"
#include "console/keys.hpp"
#include "console/screen.hpp"
#include "hosts/terminal/frame_flow.hpp"
#include "hosts/terminal/frame_writer.hpp"
#include "hosts/terminal/key_decoder.hpp"
#include "hosts/terminal/pass_pace.hpp"
#include "hosts/terminal/terminal_device.hpp"
#include "hosts/terminal/terminal_type.hpp"

namespace pendulum::hosts {

namespace {

using Clock = std::chrono::steady_clock;
using namespace terminal;

// The terminal answers with its device attributes once it has dealt with all before.
constexpr std::string_view requestAttributes = "\x1b[c";
// How often the held last screen looks for a key.
constexpr auto holdWait = std::chrono::milliseconds(50);
constexpr std::size_t outputRoom = 1 << 17; // more than a whole frame in 24-bit colour
// Ctrl+L: draw every cell anew.
constexpr console::Key repaintKey = console::Key::character(console::key::control('L'));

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

// `text` with every byte outside ASCII as '?', for a terminal of ASCII alone.
std::string asciiOnly(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            shown += c;
        else if ((byte & 0xC0) != 0x80)
            shown += '?'; // one for each character, none for its continuation bytes
    }
    return shown;
}

long long nanosecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when == Clock::time_point::max()) return 1'000'000'000LL * 3600;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when - now).count();
}

bool endsWhereNothingShows(console::Key key) {
    return key.upperCased() == console::Key::character('Q') || key == console::key::escape ||
           key == console::key::ctrlC;
}

} // namespace

struct TerminalHost::Impl {
    TerminalDevice device;
    KeyDecoder keys;
    CellRenderer renderer;
    FrameWriter writer;
    FrameFlow flow;
    Charset charset;
    std::vector<Cell> cells;
    std::vector<RowBand> bands;
    std::string out;
    TerminalSize size;

    const console::Screen* screen = nullptr; // the screen last handed in
    bool shown = false;                      // the terminal shows shownVersion of it
    std::uint64_t shownVersion = 0;
    bool polled = false;                     // a key read saw polledVersion
    std::uint64_t polledVersion = 0;
    bool fitsNow = true;                     // the screen fits the terminal
    bool tooSmallShown = false;
    bool gone = false;                       // the terminal hung up

    PassPace pace{passPeriod};
    Clock::time_point lastFrame{};

    Impl(const TerminalOptions& options, Charset chosenCharset)
        : renderer(options.glyphs.value_or(glyphSetOfTerminal(std::getenv("TERM"))), chosenCharset),
          writer(options.colours.value_or(chooseColourDepth(std::getenv("COLORTERM"), terminfoColours()))),
          charset(chosenCharset), size(device.size()) {
        out.reserve(outputRoom);
        cells.reserve(80 * 30);
        bands.reserve(30);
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
        if (anew) repaint();
        return anew;
    }

    // The terminal's cells are unknown: the next frame draws every one.
    void repaint() {
        writer.forget();
        shown = false;
        tooSmallShown = false;
    }

    bool stopping() const { return gone || TerminalDevice::stopSignal() != 0; }

    void noteOwed() {
        keys.setReplyOwed(flow.owed() > 0);
        TerminalDevice::setOwedReplies(flow.owed());
    }

    // Reads what the terminal sent (with `waiting`: only when it sent something), then
    // lets what waited too long expire.
    void readInput(bool waiting = true) {
        char buffer[256];
        while (waiting) {
            const int got = device.read(buffer, int(sizeof buffer));
            if (got < 0) gone = true;
            if (got <= 0) break;
            keys.feed({buffer, std::size_t(got)}, Clock::now());
        }
        const Clock::time_point now = Clock::now();
        flow.answered(keys.takeReplies(), now);
        flow.expire(now);
        keys.expire(now);
        noteOwed();
    }

    // Before the terminal is given back: the answers it still owes, which would otherwise
    // reach whatever reads the terminal next (a shell, as typed text), are taken, waiting
    // for them at most replySettleTimeout. A terminal that never answered is not waited for.
    void takeOwedReplies() {
        const Clock::time_point end = Clock::now() + replySettleTimeout;
        while (flow.answers() && flow.owed() > 0 && !gone) {
            const Clock::time_point now = Clock::now();
            if (now >= end) return;
            device.waitForInput(nanosecondsUntil(end, now));
            readInput();
        }
    }

    bool frameWaiting() const { return screen && (!shown || screen->version() != shownVersion); }

    // When the next frame may go as far as time goes: a frame period after the last.
    Clock::time_point frameDue() const { return lastFrame + framePeriod; }

    // Lays the screen out on the terminal's rows; false when it does not fit.
    bool layOut() {
        bands.clear();
        if (size.columns >= screen->columns()) renderer.planRows(*screen, size.rows, bands);
        return !bands.empty();
    }

    // A write given up (a stop noted while the terminal took nothing) leaves the terminal
    // showing part of it: what it shows is unknown from then on.
    void write(std::string_view bytes) {
        if (device.write(bytes)) return;
        if (device.hungUp()) gone = true;
        repaint();
    }

    // Shows the screen when it changed and a frame is due (at once with `now`, as far as
    // the flow allows).
    void show(bool now = false) {
        if (!screen || gone) return;
        if (!frameWaiting() && fitsNow) return;
        fitsNow = layOut();
        if (!fitsNow) {
            if (!tooSmallShown) {
                out.clear();
                const std::string text = "needs a terminal of " + std::to_string(screen->columns()) + " x " +
                                         std::to_string(screen->rows()) + " (this one is " +
                                         std::to_string(size.columns) + " x " + std::to_string(size.rows) + ")";
                writer.message(text, size, out, "make it larger, or press q to end the program");
                tooSmallShown = true;
                shown = false;
                write(out);
            }
            return;
        }
        tooSmallShown = false;
        if (!frameWaiting()) return;
        const Clock::time_point time = Clock::now();
        if (!now && time < frameDue()) return;
        if (!flow.maySend()) return;
        renderer.render(*screen, bands, cells);
        out.clear();
        writer.frame(cells, screen->columns(), int(bands.size()), size, out);
        shown = true;
        shownVersion = screen->version();
        if (out.empty()) return;
        out += requestAttributes;
        flow.sent(out.size(), time);
        noteOwed();
        lastFrame = time;
        write(out);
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
            Clock::time_point wake = std::min({deadline, keys.deadline(), flow.deadline()});
            if (frameWaiting() && fitsNow && flow.owed() == 0) {
                const Clock::time_point due = frameDue();
                if (due > now) wake = std::min(wake, due);
            } else if (frameWaiting() && fitsNow && flow.maySend()) {
                wake = std::min(wake, std::max(now, frameDue()));
            }
            readInput(device.waitForInput(nanosecondsUntil(wake, now)));
            if (untilKey && keys.hasKey()) return;
        }
    }

    // The next key for the program: Ctrl+L repaints instead; while the screen cannot be
    // seen, q, Esc and Ctrl+C end the program and other keys are dropped.
    console::Key nextKey() {
        while (keys.hasKey()) {
            const console::Key key = keys.takeKey();
            if (key == repaintKey) {
                repaint();
                show(true);
                continue;
            }
            if (!fitsNow) {
                if (endsWhereNothingShows(key)) throw base::ProgramEnd(0);
                continue;
            }
            return key;
        }
        return {};
    }

    console::Key pollKey(const console::Screen& current) {
        screen = &current;
        noteSignals();
        if (stopping()) throw base::ProgramEnd(0);
        const bool changed = !polled || current.version() != polledVersion;
        // A still screen reads in its wait below.
        if (changed || keys.hasKey()) readInput();
        if (changed) {
            polled = true;
            polledVersion = current.version();
            // One pass per passPeriod while the screen changes; a still screen waits for
            // input until its next pass is due.
            const Clock::time_point due = pace.changedDue(Clock::now());
            if (Clock::now() < due) waitUntil(due, false);
            pace.changedPassWent(Clock::now());
            show();
        } else if (!keys.hasKey()) {
            waitUntil(pace.stillDue(Clock::now()), true);
            pace.stillPassWent();
        }
        if (stopping()) throw base::ProgramEnd(0);
        return nextKey();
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
                const std::string line = reasonLine(reason, size.columns);
                writer.lastLine(charset == Charset::ascii ? asciiOnly(line) : line, size, out);
                write(out);
                drawn = true;
            }
            readInput();
            if (keys.hasKey()) {
                if (keys.takeKey() != repaintKey) return;
                repaint();
                drawn = false;
                continue;
            }
            device.waitForInput(std::chrono::duration_cast<std::chrono::nanoseconds>(holdWait).count());
        }
    }
};

namespace {

// Refuses, before anything is written, a terminal that cannot place its cursor.
Charset charsetFor(const TerminalOptions& options) {
    if (!standardStreamsAreTerminals()) throw std::runtime_error("standard input and output are not both terminals");
    const char* term = std::getenv("TERM");
    if (cannotAddressCursor(term))
        throw std::runtime_error(std::string("TERM=") + (term ? term : "") +
                                 " cannot place the cursor, and the program draws a full screen; "
                                 "run it in a terminal such as xterm");
    return options.charset.value_or(
        charsetOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
}

} // namespace

TerminalHost::TerminalHost(TerminalOptions options)
    : impl_(std::make_unique<Impl>(options, charsetFor(options))) {}

TerminalHost::~TerminalHost() = default;

console::Key TerminalHost::pollKey(const console::Screen& screen) { return impl_->pollKey(screen); }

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
    if (const auto charset = settings.find("charset"); charset != settings.end()) {
        if (charset->second == "utf-8")
            options.charset = Charset::utf8;
        else if (charset->second == "ascii")
            options.charset = Charset::ascii;
        else
            throw std::invalid_argument("unknown charset \"" + charset->second + "\" (utf-8 or ascii)");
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
