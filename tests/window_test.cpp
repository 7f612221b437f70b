// The window host for real, on a virtual X display (Xvfb): the window is resized,
// minimised and restored, takes keys throughout, and ends cleanly when it is closed or
// when the program is asked to terminate; what it shows, what F12 saves and what its key
// script writes is the headless screen of the same pass, in every mode, with either
// renderer; its title, as X holds it, shows under the C locale. Skipped where Xvfb or
// xdotool is missing.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "console/palette.hpp"
#include "console/screen.hpp"
#include "control/program.hpp"
#include "hosts/headless/headless_host.hpp"
#include "png/screen_png.hpp"
#include "script/key_script.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"
#include "support/virtual_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pendulum::testing_support::onPath;
using pendulum::testing_support::ChildProcess;
using pendulum::testing_support::ProgramStart;
using pendulum::testing_support::TemporaryDirectory;
using pendulum::testing_support::VirtualDisplay;

// Runs xdotool on `display` and gives its first line of output.
std::string xdotoolOn(const std::string& display, const std::string& arguments) {
    const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        if (fgets(line, sizeof line, pipe)) output = line;
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

class WindowHost : public testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        temporary_.write("video.dat", " 3             2.7 \r\n");
        ProgramStart start;
        start.arguments = {PENDULUM_BINARY};
        start.directory = directory_;
        start.error = directory_ / "output.log";
        // X and its GL drivers keep memory until the process ends; in a sanitized build
        // the leak check would count that against the program.
        start.environment = {{"DISPLAY", display_.name()},
                             {"SDL_VIDEODRIVER", "x11"},
                             {"ASAN_OPTIONS", "detect_leaks=0"}};
        program_ = std::make_unique<ChildProcess>(start);
        window_ = findWindow();
    }

    // Runs xdotool on the test's display and gives its first line of output.
    std::string xdotool(const std::string& arguments) { return xdotoolOn(display_.name(), arguments); }

    // The program's window once it is shown. While the program starts, SDL may put a
    // window of that name in place of another (for an OpenGL renderer); only the one that
    // stays is ever shown.
    std::string findWindow() {
        for (int tries = 0; tries < 1000; ++tries) { // up to 20 s on a busy machine
            const std::string id = xdotool("search --onlyvisible --name '^double pendulum$'");
            if (!id.empty()) return id;
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    std::string programOutput() const {
        std::ifstream in(directory_ / "output.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool stillRunning() { return program_->running(); }

    // Screenshots the program saved with F12 in its folder.
    int screenshots() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(directory_))
            if (entry.path().extension() == ".png") ++count;
        return count;
    }

    // Asks the window to close, as a window manager's close button does.
    void requestClose() {
        Display* x = XOpenDisplay(display_.name().c_str());
        ASSERT_NE(x, nullptr);
        // A window that is gone is the test's failure, not a reason for Xlib to end the
        // test process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(std::stoul(window_));
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
        XFlush(x);
        XCloseDisplay(x);
    }

    VirtualDisplay display_;
    TemporaryDirectory temporary_{"pendulum-window"};
    const fs::path& directory_ = temporary_.path();
    std::unique_ptr<ChildProcess> program_; // killed, if still running, when the test ends
    std::string window_;
};

TEST_F(WindowHost, GoesOnThroughResizeAndMinimiseAndEndsWhenClosed) {
    ASSERT_FALSE(window_.empty()) << "no window appeared: " << programOutput();
    xdotool("windowsize " + window_ + " 900 400");
    std::this_thread::sleep_for(200ms);
    xdotool("windowminimize " + window_);
    std::this_thread::sleep_for(200ms);
    xdotool("windowmap " + window_);
    std::this_thread::sleep_for(200ms);
    xdotool("windowsize " + window_ + " 320 240");
    xdotool("key --window " + window_ + " h");
    xdotool("key --window " + window_ + " F12");
    for (int tries = 0; tries < 100 && screenshots() == 0; ++tries) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(stillRunning()) << programOutput();
    EXPECT_EQ(screenshots(), 1) << "F12 after the resizes saves one picture: " << programOutput();

    requestClose();
    EXPECT_EQ(program_->exitStatusWithin(10s), 0) << programOutput();
}

TEST_F(WindowHost, EndsCleanlyWhenAskedToTerminate) {
    ASSERT_FALSE(window_.empty()) << "no window appeared: " << programOutput();
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->exitStatusWithin(10s), 0) << programOutput();
}

// The screen of the headless program at the end of `script`, run in `directory`.
std::unique_ptr<pendulum::console::Screen> headlessScreen(const std::string& script,
                                                          pendulum::console::Adapter adapter,
                                                          const fs::path& directory) {
    using namespace pendulum;
    std::istringstream in(script);
    std::ostringstream out;
    hosts::HeadlessHost host(script::parseScript(in), out);
    console::Console console(host, adapter);
    control::Program program(console, directory);
    try {
        control::run(program);
    } catch (const base::ProgramEnd&) {
    }
    return std::make_unique<console::Screen>(console.screen());
}

// The pixels of an X window as 0xRRGGBB, row by row; empty when it cannot be read.
std::vector<std::uint32_t> windowPixels(const std::string& display, unsigned long window,
                                        int& width, int& height) {
    std::vector<std::uint32_t> pixels;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return pixels;
    // A window resized while it is read refuses the read (BadMatch): it reads empty.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, window, &attributes)) {
        width = attributes.width;
        height = attributes.height;
        if (XImage* image = XGetImage(x, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
            pixels.reserve(std::size_t(width) * std::size_t(height));
            for (int y = 0; y < height; ++y)
                for (int px = 0; px < width; ++px)
                    pixels.push_back(std::uint32_t(XGetPixel(image, px, y)) & 0xFFFFFF);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return pixels;
}

// Where a window shows the picture: the rest of it is black bars.
struct PictureArea {
    int left = 0, top = 0, width = 0, height = 0;
};

// How many pixels of the window differ from the screen shown in `area` (each window pixel
// showing the screen pixel under its centre) and from black around it.
int differingPixels(const std::vector<std::uint32_t>& shown, int width, int height,
                    const pendulum::console::Screen& screen, PictureArea area) {
    const auto& palette = pendulum::console::standardPalette();
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int ax = x - area.left, ay = y - area.top;
            std::uint32_t expected = 0x000000;
            if (ax >= 0 && ax < area.width && ay >= 0 && ay < area.height) {
                const int sx = int((2 * ax + 1) * std::int64_t(screen.width()) / (2 * area.width));
                const int sy = int((2 * ay + 1) * std::int64_t(screen.height()) / (2 * area.height));
                const auto colour = palette[screen.pixel(sx, sy) & 0x0F];
                expected = std::uint32_t(colour.r) << 16 | std::uint32_t(colour.g) << 8 | colour.b;
            }
            if (shown[std::size_t(y) * std::size_t(width) + std::size_t(x)] != expected) ++differing;
        }
    return differing;
}

// The window's title as X holds it for a window manager: _NET_WM_NAME (UTF-8) and
// WM_NAME (a STRING, Latin-1). A property that is missing, or of another type, is empty.
struct WindowTitles {
    std::string netWmName;
    std::string wmName;
};

WindowTitles windowTitles(const std::string& display, unsigned long window) {
    WindowTitles titles;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return titles;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // a window gone reads empty
    const auto read = [&](const char* property, Atom type) {
        std::string value;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 4096, False, type,
                               &actualType, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (actualType == type && format == 8) value.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return value;
    };
    titles.netWmName = read("_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False));
    titles.wmName = read("WM_NAME", XA_STRING);
    XCloseDisplay(x);
    return titles;
}

TEST(WindowTitle, IsWhatXHoldsUnderTheCLocaleWhileRunningAndAfterAnError) {
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* videoFile; // none: the set-up asks for the adapter
        const char* title;
    } cases[] = {
        {"running", {}, " 3             2.7 \r\n", "double pendulum"},
        {"ended: the user goes on past the Hercules warning on a display with no mode",
         {"--adapter", "none", "--script", "hercules.keys"}, nullptr,
         "double pendulum - ended: Unrecoverable error = 39 (CASE ELSE expected) in the set-up "
         "error handler, while handling error 5 (Illegal function call): the display refused "
         "screen mode 3 of the Hercules adapter - press a key to close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory temporary{"pendulum-title"};
        if (c.videoFile) temporary.write("video.dat", c.videoFile);
        temporary.write("hercules.keys", "type y\nkey Enter\n");
        ProgramStart start;
        start.arguments = {PENDULUM_BINARY};
        start.arguments.insert(start.arguments.end(), c.arguments.begin(), c.arguments.end());
        start.directory = temporary.path();
        start.error = temporary.path() / "output.log";
        start.environment = {{"DISPLAY", display.name()},
                             {"SDL_VIDEODRIVER", "x11"},
                             {"LC_ALL", "C"},
                             {"LANG", "C"},
                             {"ASAN_OPTIONS", "detect_leaks=0"}};
        ChildProcess program(start);
        std::string id;
        pendulum::testing_support::eventually(
            [&] {
                id = xdotoolOn(display.name(), "search --onlyvisible --name '^double pendulum'");
                return !id.empty();
            },
            20s);
        ASSERT_FALSE(id.empty()) << "no window appeared: "
                                 << pendulum::testing_support::fileText(temporary.path() / "output.log");
        WindowTitles titles;
        pendulum::testing_support::eventually(
            [&] {
                titles = windowTitles(display.name(), std::stoul(id));
                return titles.netWmName == c.title && titles.wmName == c.title;
            },
            10s);
        EXPECT_EQ(titles.netWmName, c.title);
        EXPECT_EQ(titles.wmName, c.title);
        program.signal(SIGTERM);
        program.exitStatusWithin(10s);
    }
}

TEST(WindowPictures, AreTheHeadlessScreenOfTheSamePassInEveryModeWithEitherRenderer) {
    using namespace pendulum;
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    struct Mode {
        const char* adapter;
        console::Adapter emulated;
        const char* videoFile;
    };
    const Mode modes[] = {
        {"vga", console::Adapter::vga, " 3             2.7 \r\n"},
        {"ega", console::Adapter::ega, " 2             2.7 \r\n"},
        {"cga", console::Adapter::cga, " 1             2.7 \r\n"},
        {"hercules", console::Adapter::hercules, " 4             2.7 \r\n"},
    };
    // Forty passes of changes shown one box at a time, then the pause's status line; the
    // paused screen stays until a key.
    const std::string script = "idle 40\nkey P\n";
    for (const Mode& mode : modes) {
        TemporaryDirectory headlessDirectory{"pendulum-pictures-headless"};
        headlessDirectory.write("video.dat", mode.videoFile);
        const auto expected = headlessScreen(script, mode.emulated, headlessDirectory.path());
        const std::string expectedPng = png::encodePng(*expected);
        for (const char* renderer : {"software", "accelerated"}) {
            SCOPED_TRACE(testing::Message() << mode.adapter << ", " << renderer);
            TemporaryDirectory temporary{"pendulum-pictures"};
            const fs::path& directory = temporary.path();
            temporary.write("video.dat", mode.videoFile);
            temporary.write("tour.keys", script + "screen scripted.png\n");
            ProgramStart start;
            start.arguments = {PENDULUM_BINARY, "--adapter", mode.adapter, "--script", "tour.keys"};
            start.directory = directory;
            start.error = directory / "output.log";
            start.environment = {{"DISPLAY", display.name()},
                                 {"SDL_VIDEODRIVER", "x11"},
                                 {"PENDULUM_RENDERER", renderer},
                                 {"ASAN_OPTIONS", "detect_leaks=0"}};
            ChildProcess program(start);
            ASSERT_TRUE(pendulum::testing_support::eventually(
                [&] { return fs::exists(directory / "scripted.png") && fs::file_size(directory / "scripted.png") > 0; },
                20s))
                << "the script's screen was not written";
            std::this_thread::sleep_for(100ms); // the file is complete once the write returns
            EXPECT_EQ(pendulum::testing_support::fileText(directory / "scripted.png"), expectedPng)
                << "the script's screen in the window is the headless one";

            const std::string id = xdotoolOn(display.name(), "search --onlyvisible --name '^double pendulum$'");
            ASSERT_FALSE(id.empty());
            const unsigned long window = std::stoul(id);
            int width = 0, height = 0, differing = -1;
            // The frame was presented before the script's line ran; X may show it a moment later.
            const auto differingIn = [&](PictureArea area) {
                pendulum::testing_support::eventually(
                    [&] {
                        const auto shown = windowPixels(display.name(), window, width, height);
                        differing = shown.empty() ? -1 : differingPixels(shown, width, height, *expected, area);
                        return differing == 0;
                    },
                    5s);
                return differing;
            };
            int shownWidth = 0, shownHeight = 0;
            windowPixels(display.name(), window, shownWidth, shownHeight);
            EXPECT_EQ(shownWidth * 3, shownHeight * 4) << shownWidth << "x" << shownHeight;
            EXPECT_EQ(differingIn({0, 0, shownWidth, shownHeight}), 0) << "pixels of the window that are not the screen's";
            // A window wider or taller than 4:3 shows the picture at 4:3 in its middle,
            // between black bars.
            const struct {
                int width, height;
                PictureArea picture;
            } shapes[] = {
                {960, 480, {160, 0, 640, 480}},
                {640, 720, {0, 120, 640, 480}},
            };
            xdotoolOn(display.name(), "windowmove " + id + " 0 0"); // all of it on the 1024x768 screen
            for (const auto& shape : shapes) {
                SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height);
                xdotoolOn(display.name(), "windowsize " + id + " " + std::to_string(shape.width) + " " +
                                              std::to_string(shape.height));
                EXPECT_EQ(differingIn(shape.picture), 0) << "pixels not the screen's or the bars' black";
                EXPECT_EQ(width, shape.width);
                EXPECT_EQ(height, shape.height);
            }

            xdotoolOn(display.name(), "key --window " + id + " F12");
            fs::path shot;
            pendulum::testing_support::eventually(
                [&] {
                    for (const auto& entry : fs::directory_iterator(directory))
                        if (entry.path().filename().string().rfind("pendulum-", 0) == 0 &&
                            fs::file_size(entry.path()) > 0)
                            shot = entry.path();
                    return !shot.empty();
                },
                10s);
            ASSERT_FALSE(shot.empty()) << "F12 saved no picture";
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(pendulum::testing_support::fileText(shot), expectedPng) << "F12 saves the headless screen";
            program.signal(SIGTERM);
            EXPECT_EQ(program.exitStatusWithin(10s), 0) << pendulum::testing_support::fileText(directory / "output.log");
        }
    }
}

} // namespace
