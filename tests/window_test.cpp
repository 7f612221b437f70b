// The window host for real, on a virtual X display (Xvfb): the window is resized,
// minimised and restored, takes keys throughout, and ends cleanly when it is closed or
// when the program is asked to terminate. Skipped where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "support/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pendulum::testing_support::TemporaryDirectory;

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& arguments, const fs::path& directory,
            const std::string& display, int outputFd = -1) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // X and its GL drivers keep memory until the process ends; in a sanitized build
        // the leak check would count that against the program.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (outputFd < 0) {
            if (!freopen("/dev/null", "w", stdout) || !freopen("output.log", "w", stderr)) _exit(126);
        }
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// The exit status of `child` within `limit`, or nothing (and the child is killed).
std::optional<int> exitStatusWithin(pid_t child, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return std::nullopt;
}

// A virtual X display for the test. Tests run side by side, each with its own server, so
// each tries display numbers of its own until a server starts and takes connections.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (int attempt = 0; attempt < 8 && name_.empty(); ++attempt) {
            const int number = 100 + static_cast<int>((getpid() * 37 + attempt * 131) % 800);
            const std::string name = ":" + std::to_string(number);
            server_ = fork();
            if (server_ == 0) {
                if (!freopen("/dev/null", "w", stderr)) _exit(126);
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                       "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int tries = 0; tries < 250 && name_.empty(); ++tries) {
                std::this_thread::sleep_for(20ms);
                if (waitpid(server_, nullptr, WNOHANG) == server_) { // that number is taken
                    server_ = -1;
                    break;
                }
                if (Display* x = XOpenDisplay(name.c_str())) {
                    XCloseDisplay(x);
                    name_ = name;
                }
            }
            if (name_.empty()) stop();
        }
    }
    ~VirtualDisplay() { stop(); }
    const std::string& name() const { return name_; }

private:
    void stop() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        server_ = -1;
    }

    pid_t server_ = -1;
    std::string name_;
};

class WindowHost : public testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        temporary_.write("video.dat", " 3             2.7 \r\n");
        program_ = spawn({PENDULUM_BINARY}, directory_, display_.name());
        window_ = findWindow();
    }
    void TearDown() override {
        if (program_ > 0) exitStatusWithin(program_, 0ms);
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

    bool stillRunning() { return waitpid(program_, nullptr, WNOHANG) == 0; }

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
    pid_t program_ = -1;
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
    EXPECT_EQ(exitStatusWithin(program_, 10s), 0);
    program_ = -1;
}

TEST_F(WindowHost, EndsCleanlyWhenAskedToTerminate) {
    ASSERT_FALSE(window_.empty()) << "no window appeared: " << programOutput();
    kill(program_, SIGTERM);
    EXPECT_EQ(exitStatusWithin(program_, 10s), 0);
    program_ = -1;
}

} // namespace
