#pragma once
// The terminal host: the emulated screen in the terminal the program was started from.
//
// One text cell of the screen is one terminal cell, the grid centred in the terminal;
// characters show as themselves, graphics as block glyphs (cell_renderer.hpp). Every key
// read is a frame boundary, as in the window: when the screen changed since the last read,
// the host keeps the pace of one pass per 1/60 s that a window's refresh gives, so the
// simulation runs at the same speed in both. Frames go out at most 30 times a second and
// never faster than the terminal takes them: after each frame the host asks the terminal
// for its device attributes and sends the next frame only once the reply is in (or after
// a timeout), so a slow link never builds a backlog. When nothing changed and no key is
// waiting, a key read waits a little for input instead of spinning, so a prompt costs
// almost no processor time. A terminal too small for the grid shows one line saying the
// size needed, and the screen comes back when it is made larger.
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
    terminal::GlyphSet glyphs = terminal::GlyphSet::quadrant;
    std::optional<terminal::ColourDepth> colours; // found from the environment when not set
};

class TerminalHost : public console::Host {
public:
    // Takes the terminal over (terminal_device.hpp). Throws std::runtime_error when
    // standard input and output are not both terminals.
    explicit TerminalHost(TerminalOptions options = {});
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // Shows the screen when a frame is due, then returns the next key. Throws ProgramEnd
    // (status 0) once SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived or the terminal is gone.
    std::string pollKey(const console::Screen& screen) override;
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
    // How long a frame waits for the terminal's reply to the one before.
    static constexpr std::chrono::milliseconds replyTimeout{250};
    // How long giving the terminal back (at the end, on a stop) waits for the replies it
    // still owes.
    static constexpr std::chrono::milliseconds replySettleTimeout{500};

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The options of the terminal host on the command line: --glyphs and --colors.
inline constexpr std::string_view glyphSetNames[] = {"quadrant", "sextant", "half"};
inline constexpr std::string_view colourDepthNames[] = {"16", "256", "truecolor"};
inline constexpr HostOption terminalHostOptions[] = {
    {"glyphs", "the terminal's block glyphs for graphics (default quadrant; half for the Linux console)",
     glyphSetNames},
    {"colors", "the terminal's colours (default: what it says it has)", colourDepthNames},
};

// The options given, as the host takes them; throws std::invalid_argument for a value
// that names nothing.
TerminalOptions terminalOptionsOf(const HostSettings& settings);

// Takes the terminal over; the error says "no terminal" and why.
std::unique_ptr<console::Host> openTerminalHost(const HostOptions& options);
inline constexpr HostEntry terminalHostEntry{"terminal", openTerminalHost, terminalHostOptions};

} // namespace pendulum::hosts
