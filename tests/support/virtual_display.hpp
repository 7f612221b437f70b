#pragma once
// A virtual X display (Xvfb) of a test's own. Xvfb picks a display number no other server
// holds and writes it down a pipe once it takes connections (-displayfd), so tests side by
// side never meet on one display and nothing guesses numbers or waits for a fixed time.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/child_process.hpp"

namespace pendulum::testing_support {

class VirtualDisplay {
public:
    // Starts the server; name() stays empty when it did not come up within `limit`.
    explicit VirtualDisplay(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        int ends[2];
        if (pipe(ends) != 0) return;
        const int readEnd = ends[0];
        const int writeEnd = ends[1];
        server_ = std::make_unique<ChildProcess>([readEnd, writeEnd] {
            close(readEnd);
            // None of the test's streams: a server left behind must not hold them open.
            if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
                !freopen("/dev/null", "w", stderr))
                return 126;
            const std::string fd = std::to_string(writeEnd);
            // -noreset: by default the server resets when its last client leaves and drops
            // every connection still being set up, so a program opening the display just
            // as a test's xdotool closes its connection would find no display.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            return 127;
        });
        close(writeEnd);
        name_ = readNumber(readEnd, limit);
        close(readEnd);
        if (name_.empty()) server_.reset();
    }
    ~VirtualDisplay() {
        if (server_ && server_->running()) {
            server_->signal(SIGTERM);
            server_->endWithin(std::chrono::seconds(10));
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's name for DISPLAY (":N"); empty when the server did not start.
    const std::string& name() const { return name_; }

private:
    // ":N" from the number the server writes, ended by a line end; empty when the pipe
    // closes or `limit` passes first.
    static std::string readNumber(int fd, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string digits;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd wanted{fd, POLLIN, 0};
            const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return {};
            char c = 0;
            const ssize_t got = read(fd, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return {};
            if (c == '\n') return digits.empty() ? std::string() : ":" + digits;
            if (c < '0' || c > '9') return {};
            digits += c;
        }
    }

    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

} // namespace pendulum::testing_support
