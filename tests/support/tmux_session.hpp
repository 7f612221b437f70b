#pragma once
// A tmux server of a test's own (no configuration file, no escape delay) holding one pane
// with a command: keys go in as a user would type them, the pane comes out with its
// colours (capture-pane -p -e -N). Its socket is in a temporary folder of the session's
// own, not in tmux's shared one, so no other test, build or user's tmux can meet it, and
// nothing is left behind. The server ends with the session.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/temporary_directory.hpp"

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
    const std::optional<int> status = child.exitStatusWithin(std::chrono::minutes(1));
    if (status != 0) {
        std::string command;
        for (const auto& argument : arguments) command += (command.empty() ? "" : " ") + argument;
        throw std::runtime_error(command + (status ? ": status " + std::to_string(*status) : ": no end within a minute"));
    }
    return out;
}

class TmuxSession {
public:
    // Starts `shellCommand` (run by sh) in a pane of `columns` x `rows` in `directory`.
    TmuxSession(const std::string& directory, int columns, int rows, const std::string& shellCommand) {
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
        arguments.insert(arguments.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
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
    TemporaryDirectory folder_{"pendulum-tmux"}; // removed after the server ended
    std::string socket_ = (folder_.path() / "socket").string();
};

} // namespace pendulum::testing_support
