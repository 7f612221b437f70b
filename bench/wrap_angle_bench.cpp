// The cost of one angle wrap, from an angle within a turn of the interval to one 2^27 out,
// the farthest from which a turn of twoPi still moves a single (about 21 million turns).
// Only an extreme step size throws an angle that far, once, before the run overflows.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/wrap_angle.hpp"

using namespace pendulum;

namespace {

// Argument: the angle's distance from the interval as a power of 2 (0 is within a turn).
void WrapAngle(benchmark::State& state) {
    const float angle = state.range(0) == 0 ? 7.0f : std::ldexp(1.0f, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        float wrapped = core::wrapAngle(angle);
        benchmark::DoNotOptimize(wrapped);
        float negative = core::wrapAngle(-angle);
        benchmark::DoNotOptimize(negative);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(WrapAngle)->Arg(0)->Arg(10)->Arg(20)->Arg(27);

} // namespace

BENCHMARK_MAIN();
