// The window's cost in processor time, on a virtual X display (Xvfb): the real program,
// driven by a key script, at full speed (`delay` 0) for 600 passes, and waiting in the
// help screen. Reports the program's processor time as a percentage of one core (all its
// threads, kernel time included) over the whole run from its start and over the
// measured stretch alone, and the passes per second at full speed. The stretch is marked
// by `state` lines of the script, noticed as their files appear.
//
// Renderer 0 is the program's own choice, 1 SDL's software renderer, 2 the accelerated
// one (PENDULUM_RENDERER), which on a display without a graphics processor is a software
// rasteriser.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "support/child_process.hpp"
#include "support/temporary_directory.hpp"
#include "support/virtual_display.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pendulum::testing_support::ChildProcess;
using pendulum::testing_support::ProgramStart;
using pendulum::testing_support::TemporaryDirectory;
using pendulum::testing_support::VirtualDisplay;

// The processor time a process has used so far, in seconds (user and system, every thread).
std::optional<double> processorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(afterName + 2));
    std::string field;
    // Fields 3 to 13, then utime (14) and stime (15), in clock ticks.
    for (int i = 3; i <= 13; ++i) fields >> field;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The step count in a state dump.
long long stepCount(const fs::path& file) {
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t at = text.find("\"stepCount\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 12);
}

struct Mark {
    Clock::time_point when;
    double processor = 0; // seconds used by then
    long long steps = -1;
};

// Waits for the state dump `name` of the running program, and notes when it came.
std::optional<Mark> markAt(ChildProcess& program, const fs::path& file, std::chrono::seconds limit) {
    // Looked for every 2 ms: the moment found is the mark.
    if (!pendulum::testing_support::eventually(
            [&] { return fs::exists(file) || !program.running(); }, limit, std::chrono::milliseconds(2)) ||
        !fs::exists(file))
        return std::nullopt;
    Mark mark;
    mark.when = Clock::now();
    const std::optional<double> processor = processorSeconds(program.pid());
    if (!processor) return std::nullopt;
    mark.processor = *processor;
    pendulum::testing_support::eventually([&] { return stepCount(file) >= 0; }, std::chrono::seconds(2),
                                          std::chrono::milliseconds(2));
    mark.steps = stepCount(file);
    return mark;
}

// Runs the program in the window with `script`, whose `state begin.json` and `state
// end.json` lines mark the stretch measured, and reports the counters.
void measure(benchmark::State& state, const std::string& script, bool countPasses) {
    static const char* const renderers[] = {"", "software", "accelerated"};
    const char* renderer = renderers[state.range(0)];
    if (!pendulum::testing_support::onPath("Xvfb")) {
        state.SkipWithError("needs Xvfb");
        return;
    }
    VirtualDisplay display;
    if (display.name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        TemporaryDirectory temporary{"pendulum-window-bench"};
        temporary.write("video.dat", " 3             2.7 \r\n");
        temporary.write("run.keys", script);
        ProgramStart start;
        start.arguments = {PENDULUM_BINARY, "--script", "run.keys"};
        start.directory = temporary.path();
        start.environment = {{"DISPLAY", display.name()}, {"SDL_VIDEODRIVER", "x11"},
                             {"PENDULUM_RENDERER", renderer}};
        const Clock::time_point started = Clock::now();
        ChildProcess program(start);
        const auto begin = markAt(program, temporary.path() / "begin.json", std::chrono::seconds(30));
        const auto end = begin ? markAt(program, temporary.path() / "end.json", std::chrono::seconds(60))
                               : std::nullopt;
        const std::optional<int> status = program.exitStatusWithin(std::chrono::seconds(30));
        if (!begin || !end || status != 0) {
            state.SkipWithError("the scripted run did not go through");
            return;
        }
        const double stretch = std::chrono::duration<double>(end->when - begin->when).count();
        const double whole = std::chrono::duration<double>(end->when - started).count();
        state.SetIterationTime(stretch);
        state.counters["seconds"] = stretch;
        state.counters["cpu_percent"] = 100 * (end->processor - begin->processor) / stretch;
        state.counters["cpu_percent_from_start"] = 100 * end->processor / whole;
        if (countPasses) state.counters["passes_per_second"] = double(end->steps - begin->steps) / stretch;
    }
    state.SetLabel(*renderer ? renderer : "chosen");
}

// 600 passes at full speed: one per displayed frame, about ten seconds.
void BM_WindowAtFullSpeed(benchmark::State& state) {
    measure(state, "idle 1\nstate begin.json\nidle 600\nstate end.json\nkey E\n", true);
}
BENCHMARK(BM_WindowAtFullSpeed)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The help screen shown for 200 key reads that find no key: about ten seconds.
void BM_WindowInTheHelpScreen(benchmark::State& state) {
    measure(state, "idle 1\nkey H\nstate begin.json\nidle 200\nstate end.json\nkey x\nkey E\n", false);
}
BENCHMARK(BM_WindowInTheHelpScreen)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
