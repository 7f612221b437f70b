// Tiles of the flip-time map, the pool of threads over them, and the one-by-one loop.
#include "ensemble/flip_map.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "ensemble/flip_kernel.hpp"

namespace pendulum::ensemble {

namespace detail {

// Worked numbers: with both masses and lengths 1 and gravity 9.81 the fields are, in order, 19.62,
// 9.81, 9.81, 2, 1, 1, 1 and 0.5. The braces fill MotionProducts by position, so the two orders
// must change together.
MotionProducts motionProducts(const PendulumConstants& c) {
    const double m1 = c.mass1, m2 = c.mass2, l1 = c.length1, l2 = c.length2, g = c.gravity;
    return {(m1 + m2) * g * l1, m2 * g * l1,      m2 * g * l2,      (m1 + m2) * l1 * l1,
            m2 * l1 * l1,       m2 * l1 * l2,     m2 * l2 * l2,     m2 / (m1 + m2) * m2 * l2 * l2};
}

} // namespace detail

namespace {

detail::KernelSettings kernelSettings(const MapGrid& grid) {
    return {detail::motionProducts(grid.constants), grid.step, stepCount(grid), grid.flip,
            grid.precision};
}

} // namespace

std::optional<FlipTimes> computeTile(const MapGrid& grid, int tile,
                                     const std::atomic<bool>* cancel) {
    const CellBox box = tileBox(grid, tile);
    // Starting at +infinity means a skipped cell already holds its answer and the kernel is never
    // asked about it.
    FlipTimes times(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height),
                    std::numeric_limits<float>::infinity());
    // The starts that can flip, in the box's order; the others stay at +infinity.
    std::vector<std::size_t> cell;
    // These run parallel to `cell`: entry i of all three describes the same start, so they must
    // grow together.
    std::vector<double> theta1, theta2;
    for (int row = 0; row < box.height; ++row)
        for (int column = 0; column < box.width; ++column) {
            // The angle comes from the column in the whole map, not in the tile, so a cell gets
            // the same start however the map is cut up.
            const double t1 = theta1AtColumn(grid, box.column + column);
            const double t2 = theta2AtRow(grid, box.row + row);
            if (grid.skipCellsThatCannotFlip && cannotFlip(grid, t1, t2))
                continue;
            // Position inside the tile, row by row: in a box 10 wide, row 2 and column 3 give 2 *
            // 10 + 3 = 23.
            cell.push_back(static_cast<std::size_t>(row) * static_cast<std::size_t>(box.width) +
                           static_cast<std::size_t>(column));
            theta1.push_back(t1);
            theta2.push_back(t2);
        }
    std::vector<float> flipTimes(cell.size());
    const detail::StartList starts{theta1.data(), theta2.data(), cell.size(), flipTimes.data()};
    if (!detail::integrateStarts(kernelSettings(grid), starts, cancel))
        return std::nullopt;
    // Scatters the packed results back to their cells, since skipping has closed the gaps between
    // the starts.
    for (std::size_t i = 0; i < cell.size(); ++i)
        times[cell[i]] = flipTimes[i];
    return times;
}

bool computeTiles(const MapGrid& grid, int threads,
                  const std::function<std::optional<int>()>& nextTile,
                  const std::function<void(int tile, FlipTimes&& times)>& tileDone,
                  const std::atomic<bool>* cancel) {
    std::mutex lock;
    std::atomic<bool> unfinished{false};
    // Body of each thread. Leaving by `return` means the tiles ran out; leaving by `break` means
    // cancelled and falls through to set `unfinished`.
    const auto work = [&] {
        for (;;) {
            std::optional<int> tile;
            {
                // Held only while checking and taking a tile, so that the long computation below
                // runs in parallel.
                const std::lock_guard<std::mutex> held(lock);
                if (cancel != nullptr && cancel->load())
                    break;
                tile = nextTile();
            }
            if (!tile)
                return;
            std::optional<FlipTimes> times = computeTile(grid, *tile, cancel);
            if (!times)
                break;
            const std::lock_guard<std::mutex> held(lock);
            tileDone(*tile, std::move(*times));
        }
        unfinished = true;
    };
    {
        // The lambda refers to `lock` and `unfinished`, so the pool lives in an inner scope whose
        // end joins the threads before the flag is read.
        std::vector<std::jthread> pool;
        // Counts from 1 because the calling thread works too: 4 threads means 3 started here plus
        // the caller.
        for (int i = 1; i < threads; ++i)
            pool.emplace_back(work);
        work();
    }
    return !unfinished;
}

void placeTile(const MapGrid& grid, int tile, const FlipTimes& times, FlipTimes& map) {
    const CellBox box = tileBox(grid, tile);
    for (int row = 0; row < box.height; ++row)
        for (int column = 0; column < box.width; ++column)
            map[static_cast<std::size_t>(box.row + row) * static_cast<std::size_t>(grid.width) +
                static_cast<std::size_t>(box.column + column)] =
                times[static_cast<std::size_t>(row) * static_cast<std::size_t>(box.width) +
                      static_cast<std::size_t>(column)];
}

std::optional<FlipTimes> computeMap(const MapGrid& grid, int threads,
                                    const ProgressReport& progress,
                                    const std::function<bool()>& stopWanted) {
    // Widened before multiplying, so a large map does not overflow int.
    const std::int64_t cells = static_cast<std::int64_t>(grid.width) * grid.height;
    FlipTimes map(static_cast<std::size_t>(cells));
    std::atomic<bool> cancel{false};
    // Atomic because pool threads add to it while the calling thread reads it.
    std::atomic<std::int64_t> cellsDone{0};
    // Needs no atomic: it changes only inside the `nextTile` callback, which computeTiles calls
    // under its lock.
    int next = 0;
    const int tiles = tileCount(grid);
    // Plain bool is enough: the pool thread writes it, and it is read only after the scope below
    // has joined that thread.
    bool finished = false;
    {
        // The pool runs beside the calling thread, which watches and reports.
        std::jthread pool([&] {
            finished = computeTiles(
                grid, threads,
                [&]() -> std::optional<int> {
                    if (next == tiles)
                        return std::nullopt;
                    return next++;
                },
                [&](int tile, FlipTimes&& times) {
                    // Tiles cover separate cells of `map`; counting after placing keeps the
                    // reported progress from running ahead of the data.
                    placeTile(grid, tile, times, map);
                    cellsDone += static_cast<std::int64_t>(times.size());
                },
                &cancel);
        });
        using namespace std::chrono_literals;
        // Each round waits at most about 20 * 5 ms = 100 ms, less once the last cell is counted.
        // After a cancel the loop ends, and the scope's end waits for the threads to notice it.
        while (cellsDone.load() < cells && !cancel.load()) {
            if (stopWanted && stopWanted())
                cancel = true;
            if (progress)
                progress(cellsDone.load(), cells);
            // A short wait, so that a small map ends at once.
            for (int i = 0; i < 20 && cellsDone.load() < cells; ++i)
                std::this_thread::sleep_for(5ms);
        }
    }
    if (!finished)
        return std::nullopt;
    // The loop can end before it has reported the last tiles, so the full count is sent once here.
    if (progress)
        progress(cells, cells);
    return map;
}

namespace {

// The equations of motion in the kernel's order, with the standard sine and cosine, in T.
template <class T>
void accelerationsOf(const T* y, const detail::MotionProducts& p, T& alpha1, T& alpha2) {
    const T theta1 = y[0], omega1 = y[1], theta2 = y[2], omega2 = y[3];
    // Converted to T first, so that the float version does not slip into double arithmetic.
    const T upperGravity = static_cast<T>(p.upperGravity),
            lowerOnUpperGravity = static_cast<T>(p.lowerOnUpperGravity),
            lowerGravity = static_cast<T>(p.lowerGravity),
            upperInertia = static_cast<T>(p.upperInertia),
            lowerOnUpperInertia = static_cast<T>(p.lowerOnUpperInertia),
            couplingInertia = static_cast<T>(p.couplingInertia),
            lowerInertia = static_cast<T>(p.lowerInertia),
            reducedLowerInertia = static_cast<T>(p.reducedLowerInertia);
    const T s = std::sin(theta2 - theta1), c = std::cos(theta2 - theta1);
    const T sin1 = std::sin(theta1), sin2 = std::sin(theta2);
    const T n1 = (couplingInertia * (omega2 * omega2 * s) - sin1 * upperGravity) +
                 (lowerOnUpperInertia * (omega1 * omega1 * s) + sin2 * lowerOnUpperGravity) * c;
    // With positive masses this equals length1^2 (mass1 + mass2 sin^2(theta2 - theta1)), so it
    // stays above zero in exact arithmetic and the division below is defined. `d2` is likewise
    // positive.
    const T d1 = upperInertia - c * lowerOnUpperInertia * c;
    const T n2 = (-couplingInertia * (omega1 * omega1 * s) - sin2 * lowerGravity) +
                 (-reducedLowerInertia * (omega2 * omega2 * s) + sin1 * lowerGravity) * c;
    const T d2 = lowerInertia - c * reducedLowerInertia * c;
    alpha1 = n1 / d1;
    alpha2 = n2 / d2;
}

// Classical fourth-order Runge-Kutta from rest. The state is theta1, omega1, theta2, omega2, and
// the angles are never wrapped, so passing upright shows as a magnitude above pi.
template <class T>
float flipTimeOf(const MapGrid& grid, double startTheta1, double startTheta2) {
    const detail::MotionProducts k = detail::motionProducts(grid.constants);
    const std::int64_t steps = stepCount(grid);
    const T h = static_cast<T>(grid.step), h2 = static_cast<T>(grid.step / 2),
            h6 = static_cast<T>(grid.step / 6), pi = static_cast<T>(std::numbers::pi);
    T y[4] = {static_cast<T>(startTheta1), 0, static_cast<T>(startTheta2), 0};
    const auto f = [&](const T* at, T* slope) {
        slope[0] = at[1];
        accelerationsOf(at, k, slope[1], slope[3]);
        slope[2] = at[3];
    };
    for (std::int64_t n = 1; n <= steps; ++n) {
        T k1[4], k2[4], k3[4], k4[4], u[4];
        f(y, k1);
        for (int i = 0; i < 4; ++i)
            u[i] = h2 * k1[i] + y[i];
        f(u, k2);
        for (int i = 0; i < 4; ++i)
            u[i] = h2 * k2[i] + y[i];
        f(u, k3);
        for (int i = 0; i < 4; ++i)
            u[i] = h * k3[i] + y[i];
        f(u, k4);
        // Weights 1, 2, 2, 1 over 6. `y` is overwritten only now, because all four slopes start
        // from the old state.
        for (int i = 0; i < 4; ++i)
            y[i] = ((k2[i] + k3[i]) * 2 + k1[i] + k4[i]) * h6 + y[i];
        // Tested after each full step and strictly, so a rod exactly at pi has not flipped yet.
        const bool upper = std::abs(y[0]) > pi, lower = std::abs(y[2]) > pi;
        if (grid.flip == FlipRule::upper ? upper
            : grid.flip == FlipRule::lower ? lower
                                           : upper || lower)
            return static_cast<float>(static_cast<double>(n) * grid.step);
    }
    // No flip within `steps` steps, the same value that skipped cells get.
    return std::numeric_limits<float>::infinity();
}

} // namespace

float flipTimeOneByOne(const MapGrid& grid, double theta1, double theta2) {
    // The same test as in computeTile, so both ways agree on which starts are not integrated.
    if (grid.skipCellsThatCannotFlip && cannotFlip(grid, theta1, theta2))
        return std::numeric_limits<float>::infinity();
    // Precision picks the arithmetic only; the start comes in as double and the time goes out as
    // float either way.
    return grid.precision == Precision::single ? flipTimeOf<float>(grid, theta1, theta2)
                                               : flipTimeOf<double>(grid, theta1, theta2);
}

} // namespace pendulum::ensemble
