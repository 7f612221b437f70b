// The terminal host's costs.
//
// In process: turning a 640x480 screen into terminal cells (the main screen with the
// pendulums, and a screen full of text), and the bytes a frame of the animation takes.
// For real: the program in a pseudo-terminal that answers its device-attribute requests
// as a terminal does, measuring the bytes per frame of the running animation in 24-bit
// colour over 200 frames, the frames and passes per second and the processor time meanwhile,
// the frames a terminal that never answers gets, and the processor time the program takes
// while the help screen waits for a key. Over a link (a stand-in terminal that answers as
// xterm does, far away or slow): the frames per second and the time from a key to its
// effect on the screen, and the bytes per frame of 20 s of animation.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/run_loop.hpp"
#include "display/animation.hpp"
#include "hosts/terminal/cell_renderer.hpp"
#include "hosts/terminal/frame_writer.hpp"
#include "tools/video_settings.hpp"
#include "support/no_keys_host.hpp"
#include "support/temporary_directory.hpp"
#include "support/terminal_emulator.hpp"
#include "support/terminal_program.hpp"
#include "support/terminal_stand_in.hpp"

using namespace pendulum;
using namespace pendulum::hosts::terminal;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int vga = 3;

// A run on the VGA screen, some passes in, so the pendulums and the trace are drawn.
struct RunningProgram {
    testing_support::NoKeysHost host;
    console::Console console{host, console::Adapter::vga};
    control::Program program{console};

    explicit RunningProgram(int passes) {
        tools::applyAdapter(console, vga, program.geometry);
        program.video = {float(vga), 1.0f};
        control::startRun(program);
        for (int i = 0; i < passes; ++i) control::runPass(program);
    }
};

GlyphSet glyphSetOf(std::int64_t argument) {
    return argument == 1 ? GlyphSet::sextant : argument == 2 ? GlyphSet::half : GlyphSet::quadrant;
}
const char* nameOf(GlyphSet glyphs) {
    return glyphs == GlyphSet::sextant ? "sextant" : glyphs == GlyphSet::half ? "half" : "quadrant";
}

// Argument: 0 quadrants, 1 sextants, 2 half blocks.
void BM_MainScreenToCells(benchmark::State& state) {
    RunningProgram run(300);
    CellRenderer renderer(glyphSetOf(state.range(0)));
    std::vector<Cell> cells;
    for (auto _ : state) {
        renderer.render(run.console.screen(), cells);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string("640x480 ") + nameOf(renderer.glyphs()));
}
BENCHMARK(BM_MainScreenToCells)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_TextScreenToCells(benchmark::State& state) {
    RunningProgram run(0);
    console::Console& console = run.console;
    console.clearScreen();
    for (int row = 1; row <= 30; ++row) {
        console.locate(row, 1);
        std::string line;
        for (int column = 0; column < 80; ++column) line += char(33 + (row * 80 + column) % 94);
        console.print(line);
    }
    CellRenderer renderer(GlyphSet::quadrant);
    std::vector<Cell> cells;
    for (auto _ : state) {
        renderer.render(console.screen(), cells);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("640x480, 2400 characters");
}
BENCHMARK(BM_TextScreenToCells)->Unit(benchmark::kMicrosecond);

// One frame of the running animation: two passes, the cells, the changed cells written
// in 24-bit colour. Reports the bytes per frame.
void BM_AnimationFrame(benchmark::State& state) {
    RunningProgram run(300);
    CellRenderer renderer(GlyphSet::quadrant);
    FrameWriter writer(ColourDepth::trueColour);
    std::vector<Cell> cells;
    std::string out;
    out.reserve(1 << 17);
    renderer.render(run.console.screen(), cells);
    writer.frame(cells, 80, 30, {80, 30}, out);
    std::size_t bytes = 0;
    for (auto _ : state) {
        control::runPass(run.program);
        control::runPass(run.program);
        renderer.render(run.console.screen(), cells);
        out.clear();
        writer.frame(cells, 80, 30, {80, 30}, out);
        bytes += out.size();
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMicrosecond);

// The real program in a pseudo-terminal of 80 x 30 that says it has 24-bit colour.
class TerminalProgram {
public:
    TerminalProgram() {
        directory_.write("video.dat", " 3             1 \n");
        winsize size{30, 80, 0, 0};
        child_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (child_ == 0) ::_exit(testing_support::execTerminalProgram(directory_.path().c_str()));
    }
    ~TerminalProgram() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    bool started() const { return child_ > 0; }

    bool answers = true; // whether device-attribute requests are answered

    // Takes what the program writes for `duration`, answering each device-attributes
    // request at once, as a terminal on a fast link does (unless told not to answer).
    void pump(Clock::duration duration) {
        const auto end = Clock::now() + duration;
        char buffer[65536];
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            pollfd ready{master_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            if (::poll(&ready, 1, int(left) + 1) <= 0) continue;
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) return;
            const std::size_t from = output_.size() < 2 ? 0 : output_.size() - 2;
            output_.append(buffer, std::size_t(got));
            screen_.feed({buffer, std::size_t(got)});
            for (std::size_t at = output_.find("\x1b[c", from); at != std::string::npos;
                 at = output_.find("\x1b[c", at + 3))
                if (answers) send("\x1b[?62;22c");
            for (std::size_t at = output_.find("\x1b[?2026h", frameScan_); at != std::string::npos;
                 at = output_.find("\x1b[?2026h", at + 1)) {
                frameStarts_.push_back(at);
                frameScan_ = at + 1;
            }
            if (output_.size() > 8) frameScan_ = std::max(frameScan_, output_.size() - 8);
        }
    }

    // Pumps until a row of the screen holds `text`, for at most `limit`; gives the row.
    std::string awaitRow(const std::string& text, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pump(std::chrono::milliseconds(5));
            for (int row = 0; row < screen_.rows(); ++row)
                if (screen_.rowText(row).find(text) != std::string::npos) return screen_.rowText(row);
        }
        return {};
    }

    void send(const std::string& keys) const {
        if (::write(master_, keys.data(), keys.size()) < 0) {
        }
    }

    // The program's processor time so far, in seconds: from the scheduler's count in
    // nanoseconds where the kernel keeps it, else from the clock ticks of its stat.
    double processorSeconds() const {
        std::ifstream schedule("/proc/" + std::to_string(child_) + "/schedstat");
        long long nanoseconds = -1;
        if (schedule >> nanoseconds && nanoseconds >= 0) return double(nanoseconds) / 1e9;
        std::ifstream stat("/proc/" + std::to_string(child_) + "/stat");
        std::string field;
        // The name in parentheses may hold blanks; the fields after it are counted.
        std::getline(stat, field, ')');
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && stat >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
    }

    const std::vector<std::size_t>& frameStarts() const { return frameStarts_; }
    std::size_t bytesSoFar() const { return output_.size(); }

private:
    testing_support::TemporaryDirectory directory_{"pendulum-terminal-bench"};
    pid_t child_ = -1;
    int master_ = -1;
    std::string output_;
    std::size_t frameScan_ = 0;
    std::vector<std::size_t> frameStarts_;
    testing_support::TerminalEmulator screen_{80, 30};
};

// Passes per second from the step counts that two pauses show, some seconds apart.
double passesPerSecond(TerminalProgram& terminal) {
    auto countIn = [](const std::string& row) {
        const std::size_t dashes = row.find("-- ");
        return dashes == std::string::npos ? -1L : std::atol(row.c_str() + dashes + 3);
    };
    terminal.send("p");
    const long first = countIn(terminal.awaitRow("integrations", std::chrono::seconds(5)));
    terminal.send(" ");
    const auto resumed = Clock::now();
    terminal.awaitRow("Help Menu", std::chrono::seconds(5));
    terminal.pump(std::chrono::seconds(3));
    const auto paused = Clock::now();
    terminal.send("p");
    const long second = countIn(terminal.awaitRow("integrations", std::chrono::seconds(5)));
    terminal.send(" ");
    const double seconds = std::chrono::duration<double>(paused - resumed).count();
    return first < 0 || second < 0 ? 0 : double(second - first) / seconds;
}

void BM_RealTerminalAnimation(benchmark::State& state) {
    for (auto _ : state) {
        TerminalProgram terminal;
        if (!terminal.started()) {
            state.SkipWithError("cannot start the program in a pseudo-terminal");
            return;
        }
        // The first frames draw the whole screen; the steady animation comes after.
        terminal.pump(std::chrono::seconds(1));
        const std::size_t firstFrame = terminal.frameStarts().size();
        const double processorBefore = terminal.processorSeconds();
        const auto start = Clock::now();
        while (terminal.frameStarts().size() < firstFrame + 201 && Clock::now() - start < std::chrono::seconds(30))
            terminal.pump(std::chrono::milliseconds(10));
        if (terminal.frameStarts().size() < firstFrame + 201) {
            state.SkipWithError("fewer than 200 frames in 30 s");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (terminal.processorSeconds() - processorBefore) / seconds;
        const auto& frames = terminal.frameStarts();
        state.counters["bytes_per_frame"] = double(frames[firstFrame + 200] - frames[firstFrame]) / 200.0;
        state.counters["frames_per_second"] = 200.0 / seconds;
        state.counters["passes_per_second"] = passesPerSecond(terminal);
    }
}
BENCHMARK(BM_RealTerminalAnimation)->Iterations(1)->Unit(benchmark::kSecond);

// A terminal that never answers, as a link that has stalled: each frame waits for the
// reply until the timeout, so the frames per second are about one over the timeout.
void BM_RealTerminalThatNeverAnswers(benchmark::State& state) {
    for (auto _ : state) {
        TerminalProgram terminal;
        if (!terminal.started()) {
            state.SkipWithError("cannot start the program in a pseudo-terminal");
            return;
        }
        terminal.answers = false;
        terminal.pump(std::chrono::seconds(1));
        const std::size_t firstFrame = terminal.frameStarts().size();
        const std::size_t firstByte = terminal.bytesSoFar();
        const auto start = Clock::now();
        terminal.pump(std::chrono::seconds(5));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["frames_per_second"] = double(terminal.frameStarts().size() - firstFrame) / seconds;
        state.counters["bytes_per_second"] = double(terminal.bytesSoFar() - firstByte) / seconds;
    }
}
BENCHMARK(BM_RealTerminalThatNeverAnswers)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RealTerminalHelpScreen(benchmark::State& state) {
    for (auto _ : state) {
        TerminalProgram terminal;
        if (!terminal.started()) {
            state.SkipWithError("cannot start the program in a pseudo-terminal");
            return;
        }
        terminal.pump(std::chrono::milliseconds(500));
        terminal.send("h");
        if (terminal.awaitRow("Press any key", std::chrono::seconds(5)).empty()) {
            state.SkipWithError("no help screen");
            return;
        }
        terminal.pump(std::chrono::milliseconds(500));
        const double before = terminal.processorSeconds();
        const auto start = Clock::now();
        terminal.pump(std::chrono::seconds(5));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (terminal.processorSeconds() - before) / seconds;
    }
}
BENCHMARK(BM_RealTerminalHelpScreen)->Iterations(1)->Unit(benchmark::kSecond);

// The step size as the screen shows it, after the key that doubles or halves it.
bool showsStep(testing_support::TerminalStandIn& terminal, const char* step) {
    return terminal.showsText(std::string("integration stepsize = ") + step);
}

// Arguments: the delay each way in milliseconds, the link's bytes per second (0: no
// limit). Frames per second over 5 s of animation; the time from typing 2 or 5 to the
// screen showing the new step size, the mean of 4.
void BM_RealTerminalOverALink(benchmark::State& state) {
    using namespace std::chrono_literals;
    for (auto _ : state) {
        testing_support::TerminalLink link;
        link.oneWay = std::chrono::milliseconds(state.range(0));
        link.bytesPerSecond = double(state.range(1));
        testing_support::TerminalStandIn terminal(link, " 3             1 \n");
        if (!terminal.started() || !terminal.awaitText("Help Menu", 60s)) {
            state.SkipWithError("the main screen did not show");
            return;
        }
        terminal.pump(3s);
        const std::size_t firstFrame = terminal.frames.size();
        const auto start = Clock::now();
        terminal.pump(5s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["frames_per_second"] = double(terminal.frames.size() - firstFrame) / seconds;

        double keySeconds = 0;
        const char* keys[] = {"2", "5", "2", "5"};
        const char* steps[] = {".04", ".02", ".04", ".02"};
        for (int i = 0; i < 4; ++i) {
            const auto typed = Clock::now();
            terminal.type(keys[i]);
            while (!showsStep(terminal, steps[i]) && Clock::now() - typed < 20s) terminal.pump(1ms);
            keySeconds += std::chrono::duration<double>(Clock::now() - typed).count();
            terminal.pump(300ms);
        }
        state.counters["key_to_screen_ms"] = 1000.0 * keySeconds / 4;
        state.SetLabel(std::to_string(state.range(0)) + " ms each way, " +
                       (state.range(1) > 0 ? std::to_string(state.range(1) / 1000) + " kB/s" : "no bandwidth limit"));
    }
}
BENCHMARK(BM_RealTerminalOverALink)
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({150, 0})
    ->Args({0, 2000})
    ->Args({0, 5000})
    ->Args({0, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The bytes per frame of 20 s of the animation in 24-bit colour, from the second second
// on: the trace fills and the pendulums move further than in the first frames.
void BM_RealTerminalBytesPerFrameOver20s(benchmark::State& state) {
    using namespace std::chrono_literals;
    for (auto _ : state) {
        testing_support::TerminalStandIn terminal({}, " 3             1 \n");
        if (!terminal.started() || !terminal.awaitText("Help Menu", 10s)) {
            state.SkipWithError("the main screen did not show");
            return;
        }
        terminal.pump(1s);
        const std::size_t firstFrame = terminal.frames.size();
        const std::size_t firstByte = terminal.output.size();
        terminal.pump(20s);
        const std::size_t frames = terminal.frames.size() - firstFrame;
        state.counters["frames"] = double(frames);
        state.counters["bytes_per_frame"] = double(terminal.output.size() - firstByte) / double(std::max<std::size_t>(frames, 1));
    }
}
BENCHMARK(BM_RealTerminalBytesPerFrameOver20s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
