// The flip-time map on the ranks of an MPI job (mpirun on this machine), against one
// process:
//   Process/15             `pendulum map` of 2048 x 2048 over 10 s on 15 threads, one process
//                          (long enough that starting 15 ranks is a small part of it)
//   Ranks/RxT              the same map on R ranks of T threads: 1 x 15, 3 x 5 and 15 x 1,
//                          within 10 % of each other
//   Start/R                mpirun of R ranks that compute a map of one cell: starting and
//                          ending the job, with no tiles to deal out
// After the runs it prints the spread of the three layouts and the hand-out's overhead: a
// layout's time less its start, beside the one process's, at most 2 % more. Each run's
// processor time (every process of the job, kernel time included) is given beside its
// wall time: on a machine shared with other work the wall times spread, the processor
// times much less.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temporary_directory.hpp"

using namespace pendulum;

namespace {

std::map<std::string, double> bestSeconds;
std::map<std::string, double> leastProcessorSeconds;

// The processor time of every child process that ended so far, in seconds.
double childrenProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const testing_support::TemporaryDirectory& scratch() {
    static const testing_support::TemporaryDirectory folder("pendulum-map-ranks-bench");
    return folder;
}

// Runs the program (under mpirun when `ranks` > 0) and gives its wall time in seconds, or a
// negative number when it failed.
double secondsOf(int ranks, const std::vector<std::string>& arguments) {
    testing_support::ProgramStart start;
    if (ranks > 0)
        // Unbound: Open MPI would bind a lone rank to one core, with all its threads.
        start.arguments = {PENDULUM_MPIEXEC, "--oversubscribe", "--bind-to", "none", "-n", std::to_string(ranks)};
    start.arguments.push_back(PENDULUM_BINARY);
    start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
    start.directory = scratch().path();
    start.error = scratch().path() / "stderr";
    start.environment = {{"OMPI_ALLOW_RUN_AS_ROOT", "1"}, {"OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1"}};
    const auto begin = std::chrono::steady_clock::now();
    testing_support::ChildProcess child(start);
    const std::optional<int> status = child.exitStatusWithin(std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return status == 0 ? seconds : -1;
}

void measure(benchmark::State& state, const std::string& name, int ranks,
             const std::vector<std::string>& arguments) {
    for (auto _ : state) {
        const double processorBefore = childrenProcessorSeconds();
        const double seconds = secondsOf(ranks, arguments);
        const double processor = childrenProcessorSeconds() - processorBefore;
        state.counters["processor s"] = processor;
        auto [least, first] = leastProcessorSeconds.emplace(name, processor);
        if (!first)
            least->second = std::min(least->second, processor);
        if (seconds < 0) {
            state.SkipWithError("the map failed");
            return;
        }
        state.SetIterationTime(seconds);
        auto [entry, fresh] = bestSeconds.emplace(name, seconds);
        if (!fresh)
            entry->second = std::min(entry->second, seconds);
    }
}

std::vector<std::string> map(int threads) {
    return {"map", "--size", "2048", "--time", "10", "--threads", std::to_string(threads), "--data", "map.npy"};
}

struct Layout {
    int ranks;
    int threads;
};
constexpr Layout layouts[] = {{1, 15}, {3, 5}, {15, 1}};

std::string layoutName(const Layout& layout) {
    return "Ranks/" + std::to_string(layout.ranks) + "x" + std::to_string(layout.threads);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto add = [](const std::string& name, int ranks, std::vector<std::string> arguments) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [name, ranks, arguments](benchmark::State& state) {
                                         measure(state, name, ranks, arguments);
                                     })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(2)
            ->Unit(benchmark::kMillisecond);
    };
    add("Process/15", 0, map(15));
    for (const Layout& layout : layouts) {
        add(layoutName(layout), layout.ranks, map(layout.threads));
        add("Start/" + std::to_string(layout.ranks), layout.ranks,
            {"map", "--size", "1", "--time", "0.001", "--threads", std::to_string(layout.threads), "--data",
             "cell.npy"});
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!bestSeconds.contains("Process/15"))
        return 0;
    const double process = bestSeconds["Process/15"];
    const double processProcessor = leastProcessorSeconds["Process/15"];
    double fastest = 1e300;
    double slowest = 0;
    std::printf("\nthe map of 2048 x 2048 over 10 s, best of two: one process of 15 threads %.2f s\n", process);
    for (const Layout& layout : layouts) {
        const std::string name = layoutName(layout);
        const std::string startName = "Start/" + std::to_string(layout.ranks);
        if (!bestSeconds.contains(name) || !bestSeconds.contains(startName))
            continue;
        const double seconds = bestSeconds[name];
        const double work = seconds - bestSeconds[startName];
        fastest = std::min(fastest, seconds);
        slowest = std::max(slowest, seconds);
        const double processorWork = leastProcessorSeconds[name] - leastProcessorSeconds[startName];
        std::printf("%2d ranks x %2d threads: %.2f s, of which starting and ending the job %.2f s; "
                    "hand-out overhead %+.1f %% (target at most 2 %%); processor time beyond the "
                    "job's start %+.1f %% of one process's\n",
                    layout.ranks, layout.threads, seconds, bestSeconds[startName], 100 * (work / process - 1),
                    100 * (processorWork / processProcessor - 1));
    }
    if (slowest > 0)
        std::printf("spread of the three layouts: %.1f %% (target at most 10 %%)\n", 100 * (slowest / fastest - 1));
    return 0;
}
