// The file writer:
//   CommitSmallFile/N   a 4 KiB file written and committed (synced, renamed) in a folder
//                       that already holds N files: the cost of a script's dump, which
//                       must not grow with the folder (its temporaries are looked for once)
//   StreamBytes         64 MiB through the writer's stdio stream, in 4 KiB writes, and
//                       committed: the throughput of the lab's tables and pictures
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "files/output_file.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"

namespace {

using pendulum::files::OutputFile;

void CommitSmallFile(benchmark::State& state) {
    const pendulum::testing_support::TemporaryDirectory dir("pendulum-bench-files");
    for (int i = 0; i < state.range(0); ++i)
        pendulum::testing_support::writeFile(dir.path() / ("other" + std::to_string(i)), "x");
    const std::string bytes(4096, 'x');
    const std::string target = (dir.path() / "dump.txt").string();
    for (auto _ : state) {
        OutputFile file(target);
        file.write(bytes);
        file.commit();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommitSmallFile)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

void StreamBytes(benchmark::State& state) {
    const pendulum::testing_support::TemporaryDirectory dir("pendulum-bench-files");
    const std::string piece(4096, 'x');
    const std::string target = (dir.path() / "table.csv").string();
    constexpr int pieces = 64 * 256;
    for (auto _ : state) {
        OutputFile file(target);
        std::FILE* out = file.stream();
        for (int i = 0; i < pieces; ++i)
            std::fwrite(piece.data(), 1, piece.size(), out);
        file.commit();
    }
    state.SetBytesProcessed(state.iterations() * pieces * static_cast<std::int64_t>(piece.size()));
}
BENCHMARK(StreamBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
