// Costs of the animation and of the run loop.
//
// drawStep is measured in each screen mode over a stored sequence of real states, so the
// pendulums move as they do in a run; a whole pass goes through the headless host with a
// script that never runs out of empty key reads; start-up runs the program from its
// first line to the first pass with a video.dat present.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/adapter.hpp"
#include "control/run_loop.hpp"
#include "display/animation.hpp"
#include "hosts/headless/headless_host.hpp"
#include "support/no_keys_host.hpp"
#include "support/temporary_directory.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

using NoKeys = testing_support::NoKeysHost;

// The adapter of a video.dat code, which shows that code's mode.
console::Adapter adapterFor(int code) { return console::adapterOfCode(code)->adapter; }

// Both trajectories of a default run, step by step.
struct StateSequence {
    std::vector<core::PendulumState> first, second;
};

StateSequence defaultRun(int steps) {
    const core::PendulumParameters p;
    const core::MotionCoefficients c = core::deriveCoefficients(p);
    const float half = p.stepSize / 2, sixth = p.stepSize / 6;
    core::PendulumState a = core::resetTrajectory(p.initialVelocity);
    core::PendulumState b = core::resetTrajectory(p.otherInitialVelocity);
    StateSequence run;
    for (int i = 0; i < steps; ++i) {
        core::advanceTrajectory(a, c, p.stepSize, half, sixth);
        core::advanceTrajectory(b, c, p.stepSize, half, sixth);
        run.first.push_back(a);
        run.second.push_back(b);
    }
    return run;
}

// Argument: the adapter code, 1 CGA 640x200, 2 EGA 640x350, 3 VGA 640x480, 4 Hercules.
void BM_DrawStep(benchmark::State& state) {
    const int adapter = static_cast<int>(state.range(0));
    NoKeys host;
    console::Console console(host, adapterFor(adapter));
    control::Program program(console);
    tools::applyAdapter(console, adapter, program.geometry);
    program.video = {static_cast<float>(adapter), 2.7f};
    control::startRun(program);
    const StateSequence run = defaultRun(1000);
    const display::DrawingContext context = program.drawingContext();
    std::size_t i = 0;
    for (auto _ : state) {
        display::drawStep(console, context, run.first[i], run.second[i], program.animation);
        i = (i + 1) % run.first.size();
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(console.screen().width()) + "x" +
                   std::to_string(console.screen().height()));
}
BENCHMARK(BM_DrawStep)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

// One pass at full speed: two steps, the drawing, an empty key read, no idle.
void BM_HeadlessPass(benchmark::State& state) {
    std::istringstream script("idle 9000000000000000\n");
    std::ostringstream standardOutput;
    hosts::HeadlessHost host(script::parseScript(script), standardOutput);
    console::Console console(host, console::Adapter::vga);
    control::Program program(console);
    tools::applyAdapter(console, 3, program.geometry);
    program.video = {3, 2.7f};
    control::startRun(program);
    for (auto _ : state) {
        // A long run grows no state: restart before the angles could go wild anyway.
        if (program.controls.stepCount == 100000)
            control::startRun(program);
        benchmark::DoNotOptimize(control::runPass(program));
    }
}
BENCHMARK(BM_HeadlessPass);

// From the program's first line to its first pass: video.dat read, mode set, main screen.
void BM_StartUpToFirstPass(benchmark::State& state) {
    const testing_support::TemporaryDirectory temporary("pendulum-bench-start-up");
    const std::filesystem::path& directory = temporary.path();
    std::ofstream(directory / tools::videoFileName, std::ios::binary) << " 3             2.7 \r\n";
    for (auto _ : state) {
        std::istringstream script("");
        std::ostringstream standardOutput;
        hosts::HeadlessHost host(script::parseScript(script), standardOutput);
        console::Console console(host, console::Adapter::vga);
        control::Program program(console, directory);
        try {
            control::run(program); // the first key read finds the script used up
        } catch (const base::ProgramEnd&) {
        }
    }
}
BENCHMARK(BM_StartUpToFirstPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
