#pragma once
// A child process for a test: a program started with its own folder, standard streams and
// environment, or a piece of the test run in a fork. Every wait has a deadline, after which
// the child is killed, and a child still running when its object goes is killed, so no test
// waits for ever or leaves a process behind.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/eventually.hpp"

namespace pendulum::testing_support {

// Whether a program of that name (a constant of the test) can be found on the PATH.
inline bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// How a child ended.
struct ChildEnd {
    bool exited = false; // false: a signal ended it
    int code = 0;        // the exit status, or the signal's number
};

// A program to start: arguments[0] is the program, looked up on the PATH when it has no '/'.
// The streams are files; the child leaves with status 126 when it cannot set them up and
// 127 when the program cannot be started.
struct ProgramStart {
    std::vector<std::string> arguments;
    std::filesystem::path directory; // the working folder; empty: the test's own
    std::filesystem::path input = "/dev/null";
    std::filesystem::path output = "/dev/null";
    std::filesystem::path error = "/dev/null";
    std::vector<std::pair<std::string, std::string>> environment; // set in the child
    std::vector<std::string> unsetEnvironment;                    // removed in the child
};

class ChildProcess {
public:
    // Runs `body` in a fork of the test; its result is the child's exit status.
    explicit ChildProcess(const std::function<int()>& body) {
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            int status = 125;
            try {
                status = body();
            } catch (...) {
            }
            _exit(status);
        }
    }

    explicit ChildProcess(const ProgramStart& start)
        : ChildProcess([&start] { return runProgram(start); }) {}

    ~ChildProcess() {
        if (pid_ > 0 && !end_) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Whether the child is still running (it has not ended or been waited for).
    bool running() { return !poll(); }

    // Sends `signal` to a child that is still running.
    void signal(int signal) {
        if (running()) kill(pid_, signal);
    }

    // How the child ended, when it ends within `limit`; otherwise it is killed and the
    // result is nothing.
    std::optional<ChildEnd> endWithin(std::chrono::milliseconds limit) {
        if (eventually([this] { return poll(); }, limit, std::chrono::milliseconds(2))) return end_;
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        end_ = ChildEnd{}; // reaped; not an end of its own
        return std::nullopt;
    }

    // The exit status when the child exits within `limit`; a signal's end counts as 128 +
    // its number; nothing when it did not end in time.
    std::optional<int> exitStatusWithin(std::chrono::milliseconds limit) {
        const std::optional<ChildEnd> end = endWithin(limit);
        if (!end) return std::nullopt;
        return end->exited ? end->code : 128 + end->code;
    }

private:
    // Whether the child has ended, noting how.
    bool poll() {
        if (end_) return true;
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done != pid_) return false;
        end_ = WIFEXITED(status) ? ChildEnd{true, WEXITSTATUS(status)} : ChildEnd{false, WTERMSIG(status)};
        return true;
    }

    // In the child: sets up the folder, the streams and the environment, then starts the
    // program.
    static int runProgram(const ProgramStart& start) {
        // The streams first: their paths may be relative to the test's own folder.
        const int in = open(start.input.c_str(), O_RDONLY);
        const int out = open(start.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(start.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) return 126;
        if (!start.directory.empty() && chdir(start.directory.c_str()) != 0) return 126;
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return 126;
        for (const auto& [name, value] : start.environment) setenv(name.c_str(), value.c_str(), 1);
        for (const std::string& name : start.unsetEnvironment) unsetenv(name.c_str());
        std::vector<char*> argv;
        for (const std::string& argument : start.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        return 127;
    }

    pid_t pid_ = -1;
    std::optional<ChildEnd> end_;
};

} // namespace pendulum::testing_support
