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
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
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

// A virtual X display for the test, on a display number the server picks itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        const ssize_t got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (got > 0) name_ = ":" + std::string(number, static_cast<std::size_t>(got - 1));
    }
    ~VirtualDisplay() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

class WindowHost : public testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        std::string pattern = (fs::temp_directory_path() / "pendulum-window-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::ofstream(directory_ / "video.dat", std::ios::binary) << " 3             2.7 \r\n";
        program_ = spawn({PENDULUM_BINARY}, directory_, display_.name());
        window_ = findWindow();
    }
    void TearDown() override {
        if (program_ > 0) exitStatusWithin(program_, 0ms);
        std::error_code ignored;
        if (!directory_.empty()) fs::remove_all(directory_, ignored);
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
    fs::path directory_;
    pid_t program_ = -1;
    std::string window_;
};

TEST_F(WindowHost, GoesOnThroughResizeAndMinimiseAndEndsWhenClosed) {
    ASSERT_FALSE(window_.empty()) << "no window appeared";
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
    ASSERT_FALSE(window_.empty()) << "no window appeared";
    kill(program_, SIGTERM);
    EXPECT_EQ(exitStatusWithin(program_, 10s), 0);
    program_ = -1;
}

} // namespace
