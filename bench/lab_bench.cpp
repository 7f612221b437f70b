// The lab commands against their targets:
//   RecordMillionPasses     `record` of 10^6 passes, a row every pass, into a file; at
//                           most twice HeadlessMillionPasses
//   HeadlessMillionPasses   the headless program running 10^6 passes (idle 1000000)
//   Lyapunov1000Seconds     `lyapunov --time 1000`: the spectrum and the demo's rate; at
//                           most a second
//   Capture600Frames        `capture --passes 600` into a file; at most 3 seconds
//   SectionTwelveStarts     `section --energy 38`: 12 starts of 200 s at 0.001 s, 2.4
//                           million double-precision steps and their crossings
// After the runs the record's ratio to the headless program is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "control/program.hpp"
#include "hosts/headless/headless_host.hpp"
#include "lab/capture.hpp"
#include "lab/lyapunov.hpp"
#include "lab/record.hpp"
#include "lab/section.hpp"
#include "script/key_script.hpp"
#include "support/temporary_directory.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

constexpr std::int64_t millionPasses = 1000000;

std::map<std::string, double> bestSeconds;

void noteBest(const std::string& name, benchmark::State& state, double seconds) {
    auto [entry, fresh] = bestSeconds.emplace(name, seconds);
    if (!fresh && seconds < entry->second)
        entry->second = seconds;
    state.counters["seconds"] = seconds;
}

// A file or folder in a folder of this process's own, removed when the process ends.
std::filesystem::path scratch(const std::string& name) {
    static const testing_support::TemporaryDirectory folder("pendulum-lab-bench");
    return folder.path() / name;
}

void RecordMillionPasses(benchmark::State& state) {
    const std::filesystem::path file = scratch("record.csv");
    lab::RecordSettings settings;
    settings.passes = millionPasses;
    for (auto _ : state) {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        const auto start = std::chrono::steady_clock::now();
        const lab::RecordOutcome outcome = lab::writeRecord(settings, out);
        std::fclose(out);
        noteBest("record", state,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (outcome.rows != millionPasses)
            state.SkipWithError("the record ended early");
    }
    std::filesystem::remove(file);
}
BENCHMARK(RecordMillionPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void HeadlessMillionPasses(benchmark::State& state) {
    const std::filesystem::path directory = scratch("headless");
    std::filesystem::create_directories(directory);
    std::ofstream(directory / tools::videoFileName, std::ios::binary)
        << tools::formatVideoFile({3, 2.7f});
    for (auto _ : state) {
        // The first key read comes after pass 1, so the script ends at the read after
        // pass 10^6.
        std::istringstream script("idle " + std::to_string(millionPasses - 1) + "\n");
        std::ostringstream standardOutput;
        hosts::HeadlessHost host(script::parseScript(script), standardOutput);
        console::Console console(host, console::Adapter::vga);
        control::Program program(console, directory);
        const auto start = std::chrono::steady_clock::now();
        try {
            control::run(program);
        } catch (const base::ProgramEnd&) {
        }
        noteBest("headless", state,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (program.controls.stepCount != millionPasses)
            state.SkipWithError("the headless run ended early");
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(HeadlessMillionPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Lyapunov1000Seconds(benchmark::State& state) {
    // The spectrum at its default step, the demo's copies at the program's, in 16 pairs on
    // every core, as the command runs them.
    const core::PendulumParameters parameters;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lab::computeSpectrum(parameters, 1000, 0.001));
        benchmark::DoNotOptimize(lab::measureDemoRates(
            parameters, core::hangingStart(parameters), 1000, 16,
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))));
        noteBest("lyapunov", state,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(Lyapunov1000Seconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void SectionTwelveStarts(benchmark::State& state) {
    lab::SectionSettings settings;
    settings.energy = 38;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lab::computeSection(settings));
        noteBest("section", state,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["steps/s"] = benchmark::Counter(
        12 * 200000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SectionTwelveStarts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Capture600Frames(benchmark::State& state) {
    const std::filesystem::path file = scratch("capture.gif");
    lab::CaptureSettings settings;
    settings.passes = 600;
    for (auto _ : state) {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        const auto start = std::chrono::steady_clock::now();
        const lab::CaptureOutcome outcome = lab::writeCapture(settings, out);
        std::fclose(out);
        noteBest("capture", state,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (outcome.frames != 600)
            state.SkipWithError("the capture ended early");
    }
    std::filesystem::remove(file);
}
BENCHMARK(Capture600Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto best = [](const char* name) {
        const auto found = bestSeconds.find(name);
        return found == bestSeconds.end() ? 0.0 : found->second;
    };
    if (best("record") > 0 && best("headless") > 0)
        std::printf("record / headless program, 10^6 passes: %.2f (target at most 2)\n",
                    best("record") / best("headless"));
    if (best("lyapunov") > 0)
        std::printf("lyapunov, T = 1000 s: %.3f s (target at most 1 s)\n", best("lyapunov"));
    if (best("capture") > 0)
        std::printf("capture, 600 frames: %.3f s (target at most 3 s)\n", best("capture"));
    return 0;
}
