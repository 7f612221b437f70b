// `pendulum map`: computing the map, showing progress, writing the outputs.
#include "lab/flip_map_command.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <list>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "cluster/ranks.hpp"
#include "ensemble/flip_map.hpp"
#include "lab/flip_map_files.hpp"
#include "lab/flip_map_job.hpp"
#include "lab/flip_map_picture.hpp"
#include "lab/output_file.hpp"

namespace pendulum::lab {

namespace {

constexpr int exitDone = 0;
constexpr int exitFailed = 1;
constexpr int exitBadCommandLine = 2;

void report(const std::string& message) {
    std::cerr << "pendulum map: " << message << '\n';
}

// One end of a range: a decimal number, optionally times pi.
std::optional<double> parseAngle(std::string_view text) {
    double factor = 1;
    if (text.ends_with("pi")) {
        factor = std::numbers::pi;
        text.remove_suffix(2);
        if (text.empty() || text == "-" || text == "+")
            return text == "-" ? -factor : factor;
    }
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value * factor))
        return std::nullopt;
    return value * factor;
}

// A line on standard error redrawn in place: a bar, the cells done, the rate and the time
// left. Shown only when standard error is a terminal.
class ProgressBar {
public:
    ProgressBar() : shown_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}
    ~ProgressBar() {
        if (drawn_)
            std::fputs("\r\033[K", stderr);
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Draws the bar, at most ten times a second (and whenever the work is done).
    void show(std::int64_t done, std::int64_t cells) {
        using namespace std::chrono_literals;
        if (!shown_ || cells == 0)
            return;
        const Clock::time_point now = Clock::now();
        if (drawn_ && done < cells && now - lastDrawn_ < 100ms)
            return;
        lastDrawn_ = now;
        constexpr int barWidth = 30;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double fraction = static_cast<double>(done) / static_cast<double>(cells);
        const int filled = static_cast<int>(fraction * barWidth);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(barWidth - filled), '.');
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        char left[32] = "";
        if (rate > 0 && done < cells)
            std::snprintf(left, sizeof left, ", %.0f s left",
                          static_cast<double>(cells - done) / rate);
        std::fprintf(stderr, "\r\033[Kmap [%s] %3.0f%%  %lld/%lld cells, %.0f cells/s%s", bar.c_str(),
                     fraction * 100, static_cast<long long>(done), static_cast<long long>(cells),
                     rate, left);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

// The processors this process may run on: those the launcher bound it to, or all.
int processorsOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The threads a rank computes on. Without --threads: the processors the launcher bound it
// to, or, unbound, its share of the machine's with the other ranks there (one rank a
// machine takes every core, one a core takes one). Rank 0 says so when --threads asks for
// more threads than the processors a rank is bound to, which would share them.
int threadsOfRank(const cluster::Ranks& ranks, const MapSettings& settings) {
    const int mine = processorsOfThisProcess();
    const int machine = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!settings.threadsGiven)
        return mine < machine ? mine : std::max(1, machine / std::max(1, ranks.localSize()));
    if (settings.threads > mine && mine < machine && ranks.rank() == 0)
        report("rank 0 runs " + std::to_string(settings.threads) + " threads on the " + std::to_string(mine) +
               " processor" + (mine == 1 ? "" : "s") + " mpirun bound it to: give mpirun --bind-to none, "
               "or leave --threads out");
    return settings.threads;
}

} // namespace

std::optional<ensemble::AngleRange> parseAngleRange(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::optional<double> start = parseAngle(std::string_view(text).substr(0, colon));
    const std::optional<double> end = parseAngle(std::string_view(text).substr(colon + 1));
    if (!start || !end)
        return std::nullopt;
    return ensemble::AngleRange{*start, *end};
}

std::optional<bool> isHdf5Name(const std::string& file) {
    // Standard output, or a device or pipe written into: NumPy's format, to be read as a
    // stream.
    std::error_code ignored;
    if (file == "-" || (std::filesystem::exists(file, ignored) &&
                        !std::filesystem::is_regular_file(file, ignored)))
        return false;
    const std::string extension = std::filesystem::path(file).extension().string();
    if (extension == ".npy")
        return false;
    if (extension == ".h5" || extension == ".hdf5")
        return true;
    return std::nullopt;
}

int runMap(const MapSettings& settings) {
    const ensemble::MapGrid& grid = settings.grid;
    installStopSignals();
    const int launchedRanks = cluster::launchedRankCount();
    if (launchedRanks > 1 && !cluster::mpiBuilt()) {
        report("this build of the program has no MPI, so its " + std::to_string(launchedRanks) +
               " ranks cannot share the map: run it without the launcher, or build it where "
               "Open MPI (libopenmpi-dev) is installed");
        return exitBadCommandLine;
    }
    std::optional<cluster::Ranks> ranks;
    if (launchedRanks > 0 && cluster::mpiBuilt()) {
        try {
            ranks.emplace();
        } catch (const std::runtime_error& failure) {
            report(failure.what());
            return exitFailed;
        }
    }
    int threads = settings.threads;
    if (ranks)
        threads = threadsOfRank(*ranks, settings);
    std::optional<ensemble::FlipTimes> times;
    bool checkpointFailed = false;
    if (ranks || !settings.checkpointFile.empty()) {
        // A rank other than 0 shows no progress: rank 0 shows the whole job's.
        std::optional<ProgressBar> bar;
        if (!ranks || ranks->rank() == 0)
            bar.emplace();
        MapJobOutcome outcome = computeMapJob(
            {grid, threads, settings.checkpointFile}, ranks ? &*ranks : nullptr,
            [&](std::int64_t done, std::int64_t cells) { bar->show(done, cells); });
        if (!outcome.times)
            return outcome.status;
        times = std::move(outcome.times);
        checkpointFailed = outcome.checkpointFailed;
    } else {
        try {
            ProgressBar bar;
            times = ensemble::computeMap(
                grid, settings.threads,
                [&](std::int64_t done, std::int64_t cells) { bar.show(done, cells); },
                [] { return stopRequested(); });
        } catch (const std::bad_alloc&) {
            report("not enough memory for " + std::to_string(grid.width) + " x " +
                   std::to_string(grid.height) + " cells (4 bytes each)");
            return exitFailed;
        }
    }
    if (!times) {
        report("interrupted; nothing written");
        return exitFailed;
    }
    try {
        std::list<OutputFile> outputs;
        if (!settings.dataFile.empty()) {
            OutputFile& data = outputs.emplace_back(settings.dataFile);
            if (isHdf5Name(settings.dataFile).value_or(false)) {
                data.write(hdf5Image(grid, *times, PENDULUM_VERSION));
            } else {
                writeNpy(data.stream(), grid, *times);
            }
        }
        if (!settings.pictureFile.empty()) {
            OutputFile& picture = outputs.emplace_back(settings.pictureFile);
            if (settings.plain)
                writePlainPicture(picture.stream(), grid, *times);
            else
                writeMapPicture(picture.stream(), grid, *times);
        }
        if (stopRequested()) {
            report("interrupted; nothing written");
            return exitFailed;
        }
        for (OutputFile& output : outputs)
            output.commit();
    } catch (const std::runtime_error& failure) {
        report(failure.what());
        return exitFailed;
    }
    return checkpointFailed ? exitFailed : exitDone;
}

} // namespace pendulum::lab
