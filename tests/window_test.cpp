// The window host for real, on a virtual X display (Xvfb): the window is resized,
// minimised and restored, takes keys throughout, and ends cleanly when it is closed or
// when the program is asked to terminate. Skipped where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/temporary_directory.hpp"
#include "support/virtual_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pendulum::testing_support::ChildProcess;
using pendulum::testing_support::ProgramStart;
using pendulum::testing_support::TemporaryDirectory;
using pendulum::testing_support::VirtualDisplay;

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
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
    std::string xdotool(const std::string& arguments) {
        const std::string command =
            "DISPLAY=" + display_.name() + " xdotool " + arguments + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[256];
            if (fgets(line, sizeof line, pipe)) output = line;
            pclose(pipe);
        }
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        return output;
    }

    std::string findWindow() {
        for (int tries = 0; tries < 1000; ++tries) { // up to 20 s on a busy machine
            const std::string id = xdotool("search --name '^double pendulum$'");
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
    EXPECT_TRUE(stillRunning());
    EXPECT_EQ(screenshots(), 1) << "F12 after the resizes saves one picture";

    requestClose();
    EXPECT_EQ(program_->exitStatusWithin(10s), 0);
}

TEST_F(WindowHost, EndsCleanlyWhenAskedToTerminate) {
    ASSERT_FALSE(window_.empty()) << "no window appeared: " << programOutput();
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->exitStatusWithin(10s), 0);
}

} // namespace
