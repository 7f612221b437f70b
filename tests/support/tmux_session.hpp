#pragma once
// A tmux server of a test's own (its own socket, no configuration file, no escape
// delay) holding one pane with a command: keys go in as a user would type them, the pane
// comes out with its colours (capture-pane -p -e -N). The server ends with the session.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/eventually.hpp"

namespace pendulum::testing_support {

// Runs a program to its end with `arguments` (no shell); gives its standard output, or
// throws when it cannot run, fails, or does not end within a minute.
inline std::string commandOutput(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
    ChildProcess child([&] {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return 127;
    });
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(got));
    ::close(pipeEnds[0]);
    if (child.exitStatusWithin(std::chrono::minutes(1)) != 0)
        throw std::runtime_error("failed: " + arguments.front() + " " + (arguments.size() > 1 ? arguments[1] : ""));
    return out;
}

class TmuxSession {
public:
    // Starts `shellCommand` (run by sh) in a pane of `columns` x `rows` in `directory`.
    TmuxSession(const std::string& directory, int columns, int rows, const std::string& shellCommand) {
        static std::atomic<int> sessions{0};
        socket_ = "pendulum-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
        // With no client attached, the pane is the whole window: no status line.
        tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c", directory,
              shellCommand, ";", "set", "-s", "escape-time", "0"});
    }
    ~TmuxSession() {
        try {
            tmux({"kill-server"});
        } catch (const std::exception&) {
        }
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    std::string tmux(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return commandOutput(arguments);
    }

    // The pane's rows, with escape sequences for their colours and trailing blanks kept.
    std::string capture() const { return tmux({"capture-pane", "-p", "-e", "-N"}); }
    // The pane's rows as plain text.
    std::string text() const { return tmux({"capture-pane", "-p"}); }
    // Keys by tmux's names ("Enter", "C-c", "H").
    void keys(const std::vector<std::string>& names) const {
        std::vector<std::string> arguments{"send-keys"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        tmux(arguments);
    }
    // Characters typed as they are.
    void type(const std::string& characters) const { tmux({"send-keys", "-l", characters}); }
    // A pane variable: "alternate_on", "cursor_flag", ...
    std::string pane(const std::string& variable) const {
        std::string value = tmux({"display-message", "-p", "#{" + variable + "}"});
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    void resize(int columns, int rows) const {
        tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

private:
    std::string socket_;
};

} // namespace pendulum::testing_support
