// The desktop window host.
//
// Every key read is a frame boundary: the box of the framebuffer that changed since it was
// last shown is converted to ARGB straight into a streaming texture, and the frame is
// presented with the display's refresh; nothing is presented when nothing changed. When
// nothing changed and no key is waiting the host sleeps in SDL's event wait, so a prompt
// costs almost no processor time.
#include "hosts/sdl/sdl_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/errors.hpp"
#include "console/key_queue.hpp"
#include "console/keys.hpp"
#include "console/screen_changes.hpp"
#include "console/palette_words.hpp"
#include "console/screen.hpp"
#include "hosts/sdl/x11_errors.hpp"
#include "png/screen_png.hpp"

namespace pendulum::hosts {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* windowTitle = "double pendulum";

// `text` with every character that is not printable ASCII (a control character, or a
// UTF-8 sequence as a whole) shown as "?".
std::string printableAscii(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue; // the rest of a UTF-8 sequence
        shown += byte >= 0x20 && byte < 0x7F ? c : '?';
    }
    return shown;
}

// The title of a window held after the program ended with an error, in ASCII so that it
// shows in every locale.
std::string endedTitle(const std::string& reason) {
    const std::string ended = reason.empty() ? " - ended" : " - ended: " + printableAscii(reason);
    return windowTitle + ended + " - press a key to close";
}
constexpr int logicalWidth = 640;  // the 4:3 shape every mode is shown at
constexpr int logicalHeight = 480;
constexpr auto longestWaitSlice = std::chrono::milliseconds(10);
// A key read at an unchanged screen waits this long for an event (any event ends the
// wait at once), so a prompt wakes the program only twenty times a second.
constexpr int promptWaitMilliseconds = 50;
constexpr int holdWaitMilliseconds = 16;
constexpr int defaultRefreshRate = 60;

namespace scan = console::key::scan;

// The PC scan code of a key without a character code; 0 for other keys.
std::uint8_t pcScanCode(SDL_Keycode key, Uint16 modifiers) {
    if (key >= SDLK_F1 && key <= SDLK_F10) return scan::function(int(key - SDLK_F1) + 1);
    switch (key) {
    case SDLK_HOME: return scan::home;
    case SDLK_UP: return scan::up;
    case SDLK_PAGEUP: return scan::pageUp;
    case SDLK_LEFT: return scan::left;
    case SDLK_RIGHT: return scan::right;
    case SDLK_END: return scan::end;
    case SDLK_DOWN: return scan::down;
    case SDLK_PAGEDOWN: return scan::pageDown;
    case SDLK_INSERT: return scan::insert;
    case SDLK_DELETE: return scan::del;
    default: break;
    }
    // With Num Lock off the keypad is a second set of cursor keys.
    if ((modifiers & KMOD_NUM) == 0) {
        switch (key) {
        case SDLK_KP_7: return scan::home;
        case SDLK_KP_8: return scan::up;
        case SDLK_KP_9: return scan::pageUp;
        case SDLK_KP_4: return scan::left;
        case SDLK_KP_6: return scan::right;
        case SDLK_KP_1: return scan::end;
        case SDLK_KP_2: return scan::down;
        case SDLK_KP_3: return scan::pageDown;
        case SDLK_KP_0: return scan::insert;
        case SDLK_KP_PERIOD: return scan::del;
        default: break;
        }
    }
    return 0;
}

// The program's key for a key press, or no key when the press has no key of its own here:
// printable characters arrive as text input, in the layout the user types on.
console::Key keyOfPress(const SDL_Keysym& keysym) {
    const bool control = (keysym.mod & KMOD_CTRL) != 0;
    const bool alt = (keysym.mod & KMOD_ALT) != 0;
    switch (keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return console::key::enter;
    case SDLK_BACKSPACE: return console::key::backspace;
    case SDLK_TAB: return console::key::tab;
    case SDLK_ESCAPE: return console::key::escape;
    default: break;
    }
    if (control && !alt && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z)
        return console::Key::character(console::key::control(char(keysym.sym)));
    if (const std::uint8_t scanCode = pcScanCode(keysym.sym, keysym.mod))
        return console::Key::extended(scanCode);
    return {};
}


// Text from outside the program, fit for one line of a message: printable ASCII, at most
// 80 characters.
std::string printableText(std::string_view text) {
    std::string shown;
    for (const char c : text.substr(0, 80)) shown += c >= ' ' && c <= '~' ? c : '?';
    return shown;
}

enum class RendererWanted { automatic, software, accelerated };

// What PENDULUM_RENDERER asks for: "software", "accelerated", or nothing (unset or empty)
// for the choice by the renderer found. Throws std::runtime_error for any other value.
RendererWanted rendererWanted() {
    const char* value = std::getenv("PENDULUM_RENDERER");
    const std::string_view wanted = value ? value : "";
    if (wanted.empty()) return RendererWanted::automatic;
    if (wanted == "software") return RendererWanted::software;
    if (wanted == "accelerated") return RendererWanted::accelerated;
    throw std::runtime_error("PENDULUM_RENDERER may be software or accelerated, not \"" +
                             printableText(wanted) + "\"");
}

// The renderer's name, and for OpenGL the driver's renderer string.
std::string acceleratedDrawer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return "unknown";
    std::string name = info.name ? info.name : "unknown";
    if (name.rfind("opengl", 0) == 0) {
        // The renderer's GL context is current on this thread once it is created.
        using GetString = const unsigned char* (*)(unsigned int);
        constexpr unsigned int glRendererString = 0x1F01; // GL_RENDERER
        if (auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
            if (const unsigned char* text = getString(glRendererString))
                name += ", " + printableText(reinterpret_cast<const char*>(text));
    }
    return name;
}

// Why an "accelerated" renderer draws in software after all, or "" when it has a graphics
// processor as far as can be told.
std::string inSoftware(SDL_Renderer* renderer, const std::string& drawer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
        std::string_view(info.name ? info.name : "") == "software")
        return "SDL reports no acceleration: " + drawer;
    std::string lower = drawer;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast"})
        if (lower.find(rasteriser) != std::string::npos)
            return "the accelerated one is a software rasteriser: " + drawer;
    return {};
}

} // namespace

namespace {

const console::PaletteWords& argbWords() {
    static const console::PaletteWords words([](const console::Rgb& colour) {
        return 0xFF000000u | std::uint32_t(colour.r) << 16 | std::uint32_t(colour.g) << 8 |
               std::uint32_t(colour.b);
    });
    return words;
}

} // namespace

void framebufferToArgb(std::span<const std::uint8_t> indices, std::span<std::uint32_t> argb) {
    argbWords().convert(indices.data(), argb.data(), std::min(indices.size(), argb.size()));
}

void framebufferBoxToArgb(const console::Screen& screen, const console::PixelBox& box,
                          std::uint32_t* rows, int pitchBytes) {
    argbWords().convertBox(screen, box, rows, pitchBytes);
}

std::filesystem::path screenshotPath(const std::filesystem::path& directory, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("pendulum-") + stamp;
    std::filesystem::path path = directory / (base + ".png");
    for (int copy = 2; std::filesystem::exists(path); ++copy)
        path = directory / (base + "-" + std::to_string(copy) + ".png");
    return path;
}

struct SdlHost::Impl {
    bool initialised = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    const console::Screen* uploadedFrom = nullptr; // the screen the texture holds

    console::KeyQueue keys; // the keyboard buffer: 15 keys, further ones dropped
    const console::Screen* screen = nullptr; // the screen last handed in, for F12
    bool shownOnce = false;
    std::uint64_t shownVersion = 0;
    console::ScreenChanges changes; // what the screen drew since the window last showed it
    bool redraw = false; // the window needs the frame again (resized, exposed)

    // Presents are spaced at least this far apart, in case the driver does not wait for
    // the display's refresh.
    Clock::duration framePeriod{};
    Clock::duration presentSpacing{};
    Clock::time_point lastPresent{};

    ~Impl() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (initialised) {
            SDL_StopTextInput();
            SDL_Quit();
        }
    }

    [[noreturn]] static void failWith(const std::string& what) {
        throw std::runtime_error(what + ": " + SDL_GetError());
    }

    // Unless SDL_VIDEODRIVER names a video driver, only drivers that show a window to a
    // person are tried: SDL's offscreen and dummy drivers (and evdev, the dummy with
    // keyboard input) draw nowhere, and KMSDRM takes over the machine's own display,
    // which someone logged in over a network never sees.
    static void chooseVideoDrivers() {
        const char* named = SDL_getenv("SDL_VIDEODRIVER");
        if (named != nullptr && *named != '\0') return;
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const std::string driver = SDL_GetVideoDriver(i);
            if (!showsWindows(driver)) continue;
            if (!drivers.empty()) drivers += ',';
            drivers += driver;
        }
        if (drivers.empty()) throw std::runtime_error("no video driver of SDL shows one");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }

    static bool showsWindows(const std::string& driver) {
        if (SDL_strcasecmp(driver.c_str(), "offscreen") == 0 || SDL_strcasecmp(driver.c_str(), "dummy") == 0 ||
            SDL_strcasecmp(driver.c_str(), "evdev") == 0 || SDL_strcasecmp(driver.c_str(), "KMSDRM") == 0)
            return false;
        // Wayland is only worth asking where a compositor can be found; asking elsewhere
        // prints a complaint about XDG_RUNTIME_DIR.
        if (SDL_strcasecmp(driver.c_str(), "wayland") == 0)
            return SDL_getenv("WAYLAND_DISPLAY") || SDL_getenv("WAYLAND_SOCKET") || SDL_getenv("XDG_RUNTIME_DIR");
        return true;
    }

    void open(const HostOptions& options) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        const RendererWanted wanted = rendererWanted(); // before anything opens
        chooseVideoDrivers();
        ignoreEventsSentToGoneWindows();
        if (SDL_Init(SDL_INIT_VIDEO) != 0) failWith("cannot start SDL video");
        initialised = true;

        int scale = 1;
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            while (logicalWidth * (scale + 1) <= desktop.w * 9 / 10 &&
                   logicalHeight * (scale + 1) <= desktop.h * 9 / 10)
                ++scale;
        }
        // Hidden until its renderer is made: SDL replaces the window with a new one when it
        // makes an OpenGL renderer for it, and a person should see only the one that stays.
        window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  logicalWidth * scale, logicalHeight * scale,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
        if (!window) failWith("cannot open a window");

        const std::string choice = createRenderer(wanted);
        SDL_ShowWindow(window);
        if (options.verbose) std::cerr << "pendulum: " << choice << '\n';

        SDL_RendererInfo info{};
        const bool vsync = SDL_GetRendererInfo(renderer, &info) == 0 &&
                           (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        int refreshRate = defaultRefreshRate;
        SDL_DisplayMode current{};
        if (SDL_GetWindowDisplayMode(window, &current) == 0 && current.refresh_rate > 0)
            refreshRate = current.refresh_rate;
        framePeriod = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / refreshRate));
        // With a working refresh wait the spacing never binds; without it, it paces alone.
        presentSpacing = vsync ? framePeriod * 3 / 4 : framePeriod;

        SDL_StartTextInput();
    }

    // Creates the renderer, and says which it is and why. The accelerated renderer is
    // asked for first; where it draws with a software rasteriser (Mesa's llvmpipe on
    // machines without a graphics driver, virtual machines, remote desktops) SDL's own
    // software renderer, writing straight into the window's framebuffer, costs a fraction
    // of its processor time.
    std::string createRenderer(RendererWanted wanted) {
        std::string why;
        if (wanted != RendererWanted::software) {
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
            if (!renderer) {
                why = std::string("no accelerated renderer: ") + SDL_GetError();
            } else {
                const std::string drawer = acceleratedDrawer(renderer);
                const std::string software = inSoftware(renderer, drawer);
                if (software.empty()) return "window renderer: accelerated, " + drawer;
                if (wanted == RendererWanted::accelerated)
                    return "window renderer: accelerated, " + drawer +
                           "; asked for by PENDULUM_RENDERER";
                SDL_DestroyRenderer(renderer);
                renderer = nullptr;
                why = software;
            }
        } else {
            why = "asked for by PENDULUM_RENDERER";
        }
        // The window's own framebuffer (shared memory on X), not a 3D-accelerated one.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) failWith("cannot draw in the window");
        return "window renderer: SDL software; " + why;
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT: throw base::ProgramEnd(0);
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw base::ProgramEnd(0);
            redraw = true;
            break;
        case SDL_TEXTINPUT:
            for (const char* c = event.text.text; *c != '\0'; ++c)
                if (*c >= 32 && *c <= 126) keys.push(console::Key::character(*c));
            break;
        case SDL_KEYDOWN: keyDown(event.key); break;
        default: break;
        }
    }

    void keyDown(const SDL_KeyboardEvent& press) {
        const SDL_Keysym& keysym = press.keysym;
        const bool isEnter = keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER;
        if (isEnter && (keysym.mod & KMOD_ALT) != 0) {
            if (!press.repeat) toggleFullScreen();
            return;
        }
        if (keysym.sym == SDLK_F12) {
            if (!press.repeat) saveScreenshot();
            return;
        }
        keys.push(keyOfPress(keysym)); // no key is not queued
    }

    void toggleFullScreen() {
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        redraw = true;
    }

    void saveScreenshot() {
        if (!screen) return;
        const auto path = screenshotPath(".", std::time(nullptr));
        try {
            png::writePng(*screen, path);
        } catch (const std::exception& failure) {
            std::cerr << "pendulum: cannot save the screenshot " << path.string() << ": "
                      << failure.what() << '\n';
        }
    }

    void pumpEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
    }

    // Waits up to `milliseconds` for an event, then takes every event waiting.
    void waitForEvent(int milliseconds) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, milliseconds)) handle(event);
        pumpEvents();
    }

    // Waits until `deadline`, taking events as they come.
    void waitUntil(Clock::time_point deadline) {
        for (;;) {
            pumpEvents();
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return;
            const auto slice = std::min<Clock::duration>(left, longestWaitSlice);
            const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(slice);
            if (whole.count() >= 1)
                waitForEvent(int(whole.count()));
            else
                std::this_thread::sleep_for(slice);
        }
    }

    bool needsShowing(const console::Screen& shown) const {
        return redraw || !shownOnce || shown.version() != shownVersion;
    }

    // Shows the screen: converts the part that changed since it was last shown straight
    // into the texture and presents, once per displayed frame. When nothing changed that
    // shows (drawing calls that set no pixel), no present: the frame's time passes anyway.
    void present(const console::Screen& shown) {
        console::PixelBox changed = changes.take(shown);
        if (!texture || textureWidth != shown.width() || textureHeight != shown.height() ||
            uploadedFrom != &shown) {
            if (!texture || textureWidth != shown.width() || textureHeight != shown.height()) {
                if (texture) SDL_DestroyTexture(texture);
                texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, shown.width(),
                                            shown.height());
                if (!texture) failWith("cannot show the screen");
                SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
                textureWidth = shown.width();
                textureHeight = shown.height();
            }
            uploadedFrom = &shown;
            changed = {0, 0, shown.width() - 1, shown.height() - 1};
        }
        shownVersion = shown.version();
        if (changed.empty() && !redraw && shownOnce) {
            waitUntil(lastPresent + framePeriod);
            lastPresent = Clock::now();
            return;
        }
        if (!changed.empty()) {
            const SDL_Rect rect{changed.left, changed.top, changed.width(), changed.height()};
            void* rows = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture, &rect, &rows, &pitch) != 0) failWith("cannot show the screen");
            framebufferBoxToArgb(shown, changed, static_cast<std::uint32_t*>(rows), pitch);
            SDL_UnlockTexture(texture);
        }

        // The largest 4:3 rectangle that fits the window, centred; the rest stays black.
        int outputWidth = 0;
        int outputHeight = 0;
        SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
        SDL_Rect target{0, 0, outputWidth, outputHeight};
        if (outputWidth * 3 > outputHeight * 4)
            target.w = outputHeight * 4 / 3;
        else
            target.h = outputWidth * 3 / 4;
        target.x = (outputWidth - target.w) / 2;
        target.y = (outputHeight - target.h) / 2;

        waitUntil(lastPresent + presentSpacing);
        if (target.w != outputWidth || target.h != outputHeight) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
        }
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
        lastPresent = Clock::now();

        shownOnce = true;
        redraw = false;
    }

    console::Key takeKey() { return keys.take(); }
};

SdlHost::SdlHost(const HostOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->open(options);
}

SdlHost::~SdlHost() = default;

std::unique_ptr<console::Host> openWindowHost(const HostOptions& options) {
    try {
        return std::make_unique<SdlHost>(options);
    } catch (const std::exception& failure) {
        throw std::runtime_error(std::string("cannot open a window (") + failure.what() + ")");
    }
}

console::Key SdlHost::pollKey(const console::Screen& screen) {
    Impl& host = *impl_;
    host.screen = &screen;
    host.pumpEvents();
    if (host.needsShowing(screen)) {
        host.present(screen);
    } else if (host.keys.empty()) {
        host.waitForEvent(promptWaitMilliseconds);
    }
    return host.takeKey();
}

void SdlHost::idle(std::int32_t iterations) {
    if (iterations <= 0) return;
    const auto wait = std::chrono::microseconds(std::int64_t(iterations) * microsecondsPerIdleIteration);
    impl_->waitUntil(Clock::now() + wait);
}

void SdlHost::programEnded(int status, const std::string& reason,
                           const console::Screen& lastScreen) {
    if (status == 0) return;
    Impl& host = *impl_;
    host.screen = &lastScreen;
    SDL_SetWindowTitle(host.window, endedTitle(reason).c_str());
    try {
        host.pumpEvents();
        host.keys.clear(); // only a key pressed from now on lets the screen go
        for (;;) {
            host.pumpEvents();
            if (host.needsShowing(lastScreen)) host.present(lastScreen);
            if (host.takeKey()) return;
            host.waitForEvent(holdWaitMilliseconds);
        }
    } catch (const base::ProgramEnd&) {
        // The window was closed: that too lets the screen go.
    } catch (const std::exception&) {
        // The window cannot show the screen any more; there is nothing left to hold.
    }
}

std::string SdlHost::title() const { return SDL_GetWindowTitle(impl_->window); }

} // namespace pendulum::hosts
