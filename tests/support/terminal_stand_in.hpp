#pragma once
// A terminal of the tests' own for the real program: the program runs in a pseudo-terminal
// whose other side this stand-in plays, as a terminal at the end of a link would.
//
// It answers each device-attributes request (ESC [ c) with a reply of its choice (xterm's
// 35 bytes by default), once the bytes before the request have come through, and can cut
// each reply in two with a gap, drop one reply, delay everything by a time each way and
// take the program's output no faster than a number of bytes a second. What comes through
// goes into a TerminalEmulator, so a test sees what such a terminal would show; the times
// at which frames (synchronised updates) came through are noted. The terminal's own side
// stays open too, so what the program leaves unread after its end can be looked at, as
// the shell would find it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/temporary_directory.hpp"
#include "support/terminal_emulator.hpp"

namespace pendulum::testing_support {

// What Debian's xterm answers with its default settings.
inline constexpr std::string_view xtermAttributesReply = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

struct TerminalLink {
    std::string reply{xtermAttributesReply};
    std::size_t splitAfter = 0;                 // bytes of the reply sent first; 0 sends it whole
    std::chrono::milliseconds splitGap{0};      // before the rest
    int droppedReply = -1;                      // the reply (from 0) that is never sent
    std::chrono::milliseconds oneWay{0};        // delay each way
    double bytesPerSecond = 0;                  // the program's output taken; 0 for no limit
};

class TerminalStandIn {
public:
    using Clock = std::chrono::steady_clock;

    // Starts PENDULUM_BINARY with `arguments` in a folder holding `videoDat` (when not
    // empty), in a pseudo-terminal of `columns` x `rows`, with TERM=xterm-256color,
    // COLORTERM=truecolor and a UTF-8 locale unless `environment` ("NAME=value" each) says
    // otherwise.
    TerminalStandIn(TerminalLink link, const std::string& videoDat, std::vector<std::string> arguments = {},
                    std::vector<std::string> environment = {}, int columns = 80, int rows = 30)
        : screen(columns, rows), link_(std::move(link)) {
        if (!videoDat.empty()) directory_.write("video.dat", videoDat);
        winsize size{std::uint16_t(rows), std::uint16_t(columns), 0, 0};
        if (::openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0) return;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        const int master = master_;
        const int terminal = terminal_;
        const std::string directory = directory_.path().string();
        arguments.insert(arguments.begin(), {PENDULUM_BINARY, "--host", "terminal"});
        program_.emplace([master, terminal, directory, arguments, environment] {
            ::close(master);
            if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) return 126;
            if (::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0 || ::dup2(terminal, 2) < 0) return 126;
            ::close(terminal);
            if (::chdir(directory.c_str()) != 0) return 126;
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("SDL_VIDEODRIVER");
            ::unsetenv("LC_CTYPE");
            ::unsetenv("LANG");
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("COLORTERM", "truecolor", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            for (const std::string& setting : environment) {
                const std::size_t equals = setting.find('=');
                ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
            }
            std::vector<char*> argv;
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            return 127;
        });
        lastRead_ = Clock::now();
    }
    ~TerminalStandIn() {
        program_.reset();
        if (master_ >= 0) ::close(master_);
        if (terminal_ >= 0) ::close(terminal_);
    }
    TerminalStandIn(const TerminalStandIn&) = delete;
    TerminalStandIn& operator=(const TerminalStandIn&) = delete;

    bool started() const { return program_.has_value() && master_ >= 0; }
    ChildProcess& program() { return *program_; }

    // Plays the terminal for `duration`.
    void pump(Clock::duration duration) {
        const Clock::time_point end = Clock::now() + duration;
        for (;;) {
            const Clock::time_point now = Clock::now();
            deliver(now);
            if (master_ >= 0 && !paused) readOutput(now);
            if (now >= end) return;
            Clock::time_point wake = end;
            if (!arriving_.empty()) wake = std::min(wake, arriving_.front().at);
            if (!sending_.empty()) wake = std::min(wake, sending_.front().at);
            // A slow link takes the next bytes once it has room for them.
            const bool linkFull = link_.bytesPerSecond > 0 && credit_ < 16;
            if (linkFull) wake = std::min(wake, now + std::chrono::milliseconds(2));
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
            pollfd ready{master_, short(paused || linkFull ? 0 : POLLIN), 0};
            ::poll(&ready, 1, int(std::max<long long>(0, wait)));
        }
    }

    // Pumps until a row of the screen holds `text` or `limit` passed; whether it did.
    bool awaitText(std::string_view text, Clock::duration limit = std::chrono::seconds(10)) {
        const Clock::time_point end = Clock::now() + limit;
        do {
            if (showsText(text)) return true;
            pump(std::chrono::milliseconds(5));
        } while (Clock::now() < end);
        return showsText(text);
    }
    bool showsText(std::string_view text) const {
        for (int row = 0; row < screen.rows(); ++row)
            if (screen.rowText(row).find(text) != std::string::npos) return true;
        return false;
    }

    // Plays the terminal until the program ends, for at most `limit`; its exit status (128
    // and the signal's number after a signal), nothing when it did not end.
    std::optional<int> endWithin(Clock::duration limit) {
        const Clock::time_point end = Clock::now() + limit;
        while (program_->running() && Clock::now() < end) pump(std::chrono::milliseconds(5));
        pump(std::chrono::milliseconds(5)); // what it wrote last
        return program_->exitStatusWithin(std::chrono::milliseconds(10));
    }

    // Sends one reply now, as a terminal that answers late does.
    void answer() { send(Clock::now() + link_.oneWay, link_.reply, true); }

    // Types `keys`, which reach the program after the link's delay, after all the
    // terminal sent before.
    void type(std::string_view keys) { send(Clock::now() + link_.oneWay, std::string(keys)); }

    // Ends the terminal, as closing its window does.
    void hangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // What waits on the terminal unread, as the next program to read it would get it.
    std::string unread() const {
        termios settings{};
        ::tcgetattr(terminal_, &settings);
        settings.c_lflag &= ~tcflag_t(ICANON | ECHO);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        ::tcsetattr(terminal_, TCSANOW, &settings);
        std::string waiting;
        char buffer[256];
        for (ssize_t got; (got = ::read(terminal_, buffer, sizeof buffer)) > 0;) waiting.append(buffer, std::size_t(got));
        return waiting;
    }

    // Bytes the program wrote that the stand-in has not taken yet.
    int unreadOutput() const {
        int waiting = 0;
        if (master_ >= 0) ::ioctl(master_, FIONREAD, &waiting);
        return waiting;
    }

    TerminalEmulator screen;
    std::string output;                    // every byte that came through, in order
    std::vector<Clock::time_point> frames; // when each synchronised update came through
    int requests = 0;                      // device-attributes requests that came through
    int repliesSent = 0;
    int mostOwed = 0; // the most requests unanswered at once, as far as the stand-in saw
    bool paused = false;                   // the terminal takes nothing (a stalled link)
    bool answering = true;                 // requests are answered; otherwise only counted
    int unanswered = 0;                    // requests that came while not answering

private:
    struct Timed {
        Clock::time_point at;
        std::string bytes;
        bool endsReply = false;
    };
    // The link keeps the order of what goes through it.
    static void queue(std::deque<Timed>& to, Clock::time_point at, std::string bytes, bool endsReply = false) {
        if (!to.empty()) at = std::max(at, to.back().at);
        to.push_back(Timed{at, std::move(bytes), endsReply});
    }
    void send(Clock::time_point at, std::string bytes, bool endsReply = false) {
        queue(sending_, at, std::move(bytes), endsReply);
    }

    void readOutput(Clock::time_point now) {
        std::size_t room = 65536;
        if (link_.bytesPerSecond > 0) {
            credit_ += std::chrono::duration<double>(now - lastRead_).count() * link_.bytesPerSecond;
            credit_ = std::min(credit_, 64.0);
            room = std::size_t(credit_);
        }
        lastRead_ = now;
        if (room < 16 && link_.bytesPerSecond > 0) return;
        if (room == 0) return;
        char buffer[65536];
        const ssize_t got = ::read(master_, buffer, std::min(room, sizeof buffer));
        if (got <= 0) return;
        if (link_.bytesPerSecond > 0) credit_ -= double(got);
        queue(arriving_, now + link_.oneWay, std::string(buffer, std::size_t(got)));
    }

    // What has come through by `now`: output to the screen, replies and keys to the program.
    void deliver(Clock::time_point now) {
        while (!arriving_.empty() && arriving_.front().at <= now) {
            const std::string bytes = std::move(arriving_.front().bytes);
            arriving_.pop_front();
            take(bytes, now);
        }
        while (!sending_.empty() && sending_.front().at <= now) {
            if (master_ >= 0 && ::write(master_, sending_.front().bytes.data(), sending_.front().bytes.size()) < 0) {
            }
            if (sending_.front().endsReply) ++repliesDelivered_;
            sending_.pop_front();
        }
    }

    // The length of `bytes` without an escape sequence or a character cut off at its end.
    static std::size_t wholePart(std::string_view bytes) {
        const std::size_t escape = bytes.rfind('\x1b');
        if (escape != std::string_view::npos) {
            std::size_t at = escape + 1;
            if (at >= bytes.size()) return escape;
            if (bytes[at] == '[') {
                for (++at; at < bytes.size() && !(bytes[at] >= 0x40 && bytes[at] <= 0x7E); ++at) {
                }
                if (at >= bytes.size()) return escape;
            }
        }
        std::size_t start = bytes.size();
        for (int back = 0; back < 4 && start > 0; ++back) {
            const auto byte = static_cast<unsigned char>(bytes[start - 1]);
            if ((byte & 0xC0) != 0x80) {
                const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                return int(bytes.size() - (start - 1)) < length ? start - 1 : bytes.size();
            }
            --start;
        }
        return bytes.size();
    }

    void take(const std::string& bytes, Clock::time_point now) {
        const std::size_t from = output.size() < 8 ? 0 : output.size() - 8;
        output += bytes;
        cut_ += bytes;
        const std::size_t whole = wholePart(cut_);
        screen.feed(std::string_view(cut_).substr(0, whole));
        cut_.erase(0, whole);
        for (std::size_t at = output.find("\x1b[?2026h", from); at != std::string::npos;
             at = output.find("\x1b[?2026h", at + 1))
            if (at + 8 > scannedFrames_) {
                frames.push_back(now);
                scannedFrames_ = at + 8;
            }
        for (std::size_t at = output.find("\x1b[c", from); at != std::string::npos; at = output.find("\x1b[c", at + 1)) {
            if (at + 3 <= scannedRequests_) continue;
            scannedRequests_ = at + 3;
            const int index = requests++;
            const int dropped = link_.droppedReply >= 0 && link_.droppedReply < index ? 1 : 0;
            mostOwed = std::max(mostOwed, requests - repliesDelivered_ - dropped);
            if (index == link_.droppedReply) continue;
            if (!answering) {
                ++unanswered;
                continue;
            }
            const Clock::time_point back = now + link_.oneWay;
            if (link_.splitAfter > 0 && link_.splitAfter < link_.reply.size()) {
                send(back, link_.reply.substr(0, link_.splitAfter));
                send(back + link_.splitGap, link_.reply.substr(link_.splitAfter), true);
            } else {
                send(back, link_.reply, true);
            }
            ++repliesSent;
        }
    }

    TerminalLink link_;
    TemporaryDirectory directory_{"pendulum-terminal"};
    int master_ = -1;
    int terminal_ = -1;
    std::optional<ChildProcess> program_;
    std::deque<Timed> arriving_; // the program's output on its way to the screen
    std::deque<Timed> sending_;  // replies and keys on their way to the program
    Clock::time_point lastRead_{};
    double credit_ = 0;
    std::size_t scannedFrames_ = 0;
    std::size_t scannedRequests_ = 0;
    int repliesDelivered_ = 0;
    std::string cut_; // the end of what came through, until the rest of it comes
};

} // namespace pendulum::testing_support
