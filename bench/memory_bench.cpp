// Memory of a long run: the whole program, from its first line, through 100 000 passes at
// full speed with no key pressed, in this process. Reports the process's peak resident set
// (getrusage) before and after the run; a run that grew any state per pass would show it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/errors.hpp"
#include "control/program.hpp"
#include "support/temporary_directory.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

constexpr std::int64_t passes = 100000;

// Finds no key on every read and ends the program after the given number of reads.
class EmptyKeys : public console::Host {
  public:
    explicit EmptyKeys(std::int64_t reads) : readsLeft_(reads) {}
    console::Key pollKey(const console::Screen&) override {
        if (readsLeft_-- == 0) throw base::ProgramEnd(0);
        return {};
    }
    void idle(std::int32_t) override {}
    void programEnded(int, const std::string&, const console::Screen&) override {}

  private:
    std::int64_t readsLeft_;
};

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024; // kilobytes on Linux
}

void BM_PeakMemoryOfALongRun(benchmark::State& state) {
    const testing_support::TemporaryDirectory temporary("pendulum-bench-memory");
    const std::filesystem::path& directory = temporary.path();
    std::ofstream(directory / tools::videoFileName, std::ios::binary) << " 3             2.7 \r\n";
    const double before = peakResidentMegabytes();
    int status = -1;
    for (auto _ : state) {
        EmptyKeys host(passes);
        console::Console console(host, console::Adapter::vga);
        control::Program program(console, directory);
        try {
            control::run(program);
        } catch (const base::ProgramEnd& end) {
            status = end.status();
        }
    }
    if (status != 0) state.SkipWithError("the run did not end normally");
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["peak_RSS_MB_before"] = before;
    state.counters["peak_RSS_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_PeakMemoryOfALongRun)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
