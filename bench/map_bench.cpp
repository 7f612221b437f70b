// The flip-time map against its targets, side by side with a plain scalar loop:
//   Kernel/<target>/<precision>  trajectory-steps a second on one core, the SIMD kernel on
//                                each target the processor has (64 x 64 starts that never
//                                flip, so every lane runs to the end); at least 80 M in
//                                single and 30 M in double on AVX2
//   OneByOne/<precision>         the same equations one trajectory at a time in plain
//                                scalar code with the standard sine and cosine
//   Map1024/<precision>/threads  the default map at 1024 x 1024 on 15 threads: at most 4 s
//                                in single, 10 s in double; in single also on 1 thread, at
//                                least 10 times slower
//   MemoryPerCell                peak resident bytes a cell beyond the 4 of the output, for
//                                a 2048 x 2048 map: at most 8
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ensemble/flip_map.hpp"
#include "ensemble/kernel_targets.hpp"

using namespace pendulum;

namespace {

// Small swings that never flip, so that every start is integrated for the whole time.
ensemble::MapGrid calmTile(ensemble::Precision precision) {
    ensemble::MapGrid grid;
    grid.width = ensemble::tileSide;
    grid.height = ensemble::tileSide;
    grid.theta1 = {-0.5, 0.5};
    grid.theta2 = {-0.5, 0.5};
    grid.time = 1;
    grid.skipCellsThatCannotFlip = false;
    grid.precision = precision;
    return grid;
}

const char* name(ensemble::Precision precision) {
    return precision == ensemble::Precision::single ? "single" : "double";
}

void kernel(benchmark::State& state, std::int64_t target, ensemble::Precision precision) {
    const ensemble::MapGrid grid = calmTile(precision);
    ensemble::pinKernelTarget(target);
    std::int64_t steps = 0;
    for (auto _ : state) {
        const std::optional<ensemble::FlipTimes> tile = ensemble::computeTile(grid, 0);
        benchmark::DoNotOptimize(tile->data());
        steps += static_cast<std::int64_t>(tile->size()) * ensemble::stepCount(grid);
    }
    ensemble::pinKernelTarget(0);
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps),
                                                   benchmark::Counter::kIsRate);
}

void oneByOne(benchmark::State& state, ensemble::Precision precision) {
    const ensemble::MapGrid grid = calmTile(precision);
    std::int64_t steps = 0;
    // One row of the tile: the loop is slow.
    for (auto _ : state) {
        for (int column = 0; column < grid.width; ++column) {
            const float time = ensemble::flipTimeOneByOne(
                grid, ensemble::theta1AtColumn(grid, column), ensemble::theta2AtRow(grid, 7));
            benchmark::DoNotOptimize(time);
        }
        steps += grid.width * ensemble::stepCount(grid);
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps),
                                                   benchmark::Counter::kIsRate);
}

void map(benchmark::State& state, int size, ensemble::Precision precision) {
    ensemble::MapGrid grid;
    grid.width = grid.height = size;
    grid.precision = precision;
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<ensemble::FlipTimes> map = ensemble::computeMap(grid, threads);
        benchmark::DoNotOptimize(map->data());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

long peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// Run first, while the process is small: the peak then rises by what the map needs.
void MemoryPerCell(benchmark::State& state) {
    ensemble::MapGrid grid;
    grid.width = grid.height = 2048;
    grid.time = 0.5;
    const double cells = static_cast<double>(grid.width) * grid.height;
    double beyond = 0;
    for (auto _ : state) {
        const long before = peakResidentBytes();
        const std::optional<ensemble::FlipTimes> map = ensemble::computeMap(grid, 15);
        benchmark::DoNotOptimize(map->data());
        beyond = static_cast<double>(peakResidentBytes() - before) / cells - 4;
    }
    state.counters["bytes/cell beyond output"] = beyond;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("MemoryPerCell", MemoryPerCell)->Iterations(1)->Unit(benchmark::kMillisecond);
    for (const ensemble::Precision precision :
         {ensemble::Precision::single, ensemble::Precision::twice}) {
        for (const ensemble::KernelTarget& target : ensemble::kernelTargets())
            benchmark::RegisterBenchmark(
                ("Kernel/" + target.name + "/" + name(precision)).c_str(),
                [target, precision](benchmark::State& state) { kernel(state, target.id, precision); })
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("OneByOne/") + name(precision)).c_str(),
                                     [precision](benchmark::State& state) { oneByOne(state, precision); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Map1024/single",
                                 [](benchmark::State& state) { map(state, 1024, ensemble::Precision::single); })
        ->Arg(15)
        ->Arg(1)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Map1024/double",
                                 [](benchmark::State& state) { map(state, 1024, ensemble::Precision::twice); })
        ->Arg(15)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
