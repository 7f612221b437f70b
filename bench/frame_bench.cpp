// The window host's share of a displayed frame: turning the framebuffer of palette
// indices into the ARGB pixels the texture is updated from, for every screen mode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "console/screen.hpp"
#include "hosts/sdl/sdl_host.hpp"

namespace {

using namespace pendulum;

void FrameToArgb(benchmark::State& state) {
    const console::ModeInfo* mode = console::findMode(static_cast<int>(state.range(0)));
    if (!mode) {
        state.SkipWithError("unknown screen mode");
        return;
    }
    const std::size_t count = std::size_t(mode->width) * std::size_t(mode->height);
    std::vector<std::uint8_t> indices(count);
    for (std::size_t i = 0; i < count; ++i) indices[i] = std::uint8_t((i * 7 + i / 640) % 16);
    std::vector<std::uint32_t> argb(count);
    for (auto _ : state) {
        hosts::framebufferToArgb(indices, argb);
        benchmark::DoNotOptimize(argb.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(mode->width) + "x" + std::to_string(mode->height));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(count));
}

BENCHMARK(FrameToArgb)->Arg(12)->Arg(9)->Arg(3)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
