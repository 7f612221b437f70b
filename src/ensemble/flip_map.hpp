#pragma once
// Computing the flip-time map: one tile, many tiles over a pool of threads, or the whole
// map. Every cell's value is a function of the grid and the cell alone, so the map has the
// same bytes for any thread count, any order the tiles finish in, and any machine whose
// SIMD lanes the kernel runs on (the lanes do the same IEEE operations in the same order,
// with no fused multiply-add).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "ensemble/map_grid.hpp"

namespace pendulum::ensemble {

// The flip times of tile `tile` (tileBox(grid, tile), row by row), computed on the calling
// thread. Empty when `cancel` became true while it ran. The grid must have no gridProblem.
std::optional<FlipTimes> computeTile(const MapGrid& grid, int tile,
                                     const std::atomic<bool>* cancel = nullptr);

// Computes tiles on `threads` threads (at least 1) until `nextTile` has no more or
// `cancel` becomes true: each thread asks `nextTile` for a tile, computes it and hands the
// result to `tileDone`. Both are called under one lock, never at the same time, from the
// pool's threads. Returns whether every tile handed out was finished.
bool computeTiles(const MapGrid& grid, int threads, const std::function<std::optional<int>()>& nextTile,
                  const std::function<void(int tile, FlipTimes&& times)>& tileDone,
                  const std::atomic<bool>* cancel = nullptr);

// Puts a tile's flip times in their place in the full map (width x height, row by row).
void placeTile(const MapGrid& grid, int tile, const FlipTimes& times, FlipTimes& map);

// Cells done so far and of the whole map, for a progress display.
using ProgressReport = std::function<void(std::int64_t cellsDone, std::int64_t cells)>;

// The whole map on `threads` threads. While it runs the calling thread calls `progress`
// (when given) about ten times a second and asks `stopWanted` whether to give up; the map
// is empty when it did.
std::optional<FlipTimes> computeMap(const MapGrid& grid, int threads,
                                    const ProgressReport& progress = {},
                                    const std::function<bool()>& stopWanted = {});

// The flip time of one start, integrated on its own in plain scalar code with the
// standard library's sine and cosine: the same equations, one trajectory at a time. The
// SIMD kernel is measured against it; its values may differ in the last bits.
float flipTimeOneByOne(const MapGrid& grid, double theta1, double theta2);

} // namespace pendulum::ensemble
