#pragma once
// The desktop window host (SDL2): shows the emulated screen at a 4:3 aspect, letterboxed,
// scaled without blur, in a resizable window titled "double pendulum".
//
// Host keys, never passed to the program: Alt+Enter toggles full screen, F12 saves a PNG
// screenshot in the current directory. Closing the window ends the program.
//
// After an error the window stays, titled "double pendulum - ended: <the reason> - press
// a key to close", so the user can read why the program ended. The title is ASCII (a
// character of the reason outside it shows as "?"): SDL's X11 driver converts a title
// into the process's locale, and under the C locale anything else fails to convert, so
// the window manager would keep the old title or show garbled text.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "console/host.hpp"
#include "console/screen.hpp"
#include "hosts/host_entry.hpp"

namespace pendulum::hosts {

class SdlHost : public console::Host {
public:
    // Opens the window. Throws std::runtime_error with SDL's reason when no display can
    // be opened. It draws with the accelerated renderer unless that is a software
    // rasteriser, then with SDL's software renderer; the environment variable
    // PENDULUM_RENDERER=software|accelerated chooses instead (any other value is refused).
    // With `options.verbose` the choice and its reason go to standard error, one line.
    // SDL's drivers that draw nowhere a person looks (offscreen, dummy) or on the
    // machine's own screen (KMSDRM) only count when SDL_VIDEODRIVER names them.
    explicit SdlHost(const HostOptions& options = {});
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    console::Key pollKey(const console::Screen& screen) override;
    void idle(std::int32_t iterations) override;

    // After a normal end the window closes at once. After an error it keeps the last
    // screen up, with the reason in its title, until a key is pressed or it is closed.
    void programEnded(int status, const std::string& reason,
                      const console::Screen& lastScreen) override;

    // The window's title now.
    std::string title() const;

    // Time the window host waits per idle iteration, in microseconds.
    static constexpr int microsecondsPerIdleIteration = 10;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Opens the window; the error says "cannot open a window" and why.
std::unique_ptr<console::Host> openWindowHost(const HostOptions& options);
inline constexpr HostEntry windowHostEntry{"window", openWindowHost};

// Turns a framebuffer of palette indices into ARGB8888 pixels (0xAARRGGBB) of the
// standard 16-colour palette; converts min(indices.size(), argb.size()) pixels.
void framebufferToArgb(std::span<const std::uint8_t> indices, std::span<std::uint32_t> argb);

// Converts the pixels of `box` (not empty, inside the screen) into ARGB8888 rows: the
// first at `rows`, each next one `pitchBytes` further on.
void framebufferBoxToArgb(const console::Screen& screen, const console::PixelBox& box,
                          std::uint32_t* rows, int pitchBytes);

// Where F12 saves a screenshot taken at local time `now`: pendulum-YYYYMMDD-HHMMSS.png in
// `directory`, or with "-2", "-3", ... before ".png" when that file exists already.
std::filesystem::path screenshotPath(const std::filesystem::path& directory, std::time_t now);

} // namespace pendulum::hosts
