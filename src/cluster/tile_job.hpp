#pragma once
// Work cut into tiles: a tile is a pure function of its index, so its cells are the same
// whichever thread, rank or run computes it, and the finished tiles can be gathered,
// kept and assembled in any order.
//
// One process runs a job with runTilesHere: its threads take the tiles one after another.
// Several ranks of an MPI job run it with Ranks::runTiles (ranks.hpp): rank 0 deals the
// tile indices out as the ranks ask for them and gathers every finished tile's cells.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pendulum::cluster {

// What every rank knows of a job: how to compute its tiles.
struct TileJob {
    std::int64_t tileCount = 0;
    // How many cells tile `tile` has (0 ≤ tile < tileCount).
    std::function<std::size_t(std::int64_t tile)> tileCells;
    // Fills the cells of one tile. Called from `threads` threads at once, each with a tile
    // and cells of its own.
    std::function<void(std::int64_t tile, std::span<float> cells)> computeTile;
    // The threads that compute tiles side by side on this rank (at least 1).
    int threads = 1;
};

// What the process that keeps the result (rank 0) adds to a job.
struct TileGathering {
    // The tiles still to compute, in the order they are dealt out.
    std::vector<std::int64_t> tiles;
    // Takes the cells of each finished tile. Calls never overlap; they come from any thread.
    std::function<void(std::int64_t tile, std::span<const float> cells)> takeTile;
    // Asked before each tile is dealt out and about every millisecond: once it answers
    // true, no further tile is, and the run ends when the tiles already being computed are
    // taken.
    std::function<bool()> stopRequested = [] { return false; };
    // Called once, as soon as stopRequested answered true, while tiles being computed may
    // still come in: the moment to keep what was gathered before the process is ended.
    std::function<void()> onStop = [] {};
    // Called about ten times a second while the job runs (a progress display).
    std::function<void()> onTick = [] {};
};

struct GatheringOutcome {
    std::int64_t tilesTaken = 0; // tiles given to takeTile in this run
    bool stopped = false;        // stopRequested ended the run before every tile was dealt out
};

// Computes the gathering's tiles on this process's threads and hands each to takeTile;
// the calling thread calls onTick and onStop.
// An exception thrown by computeTile or takeTile ends the run once the other threads
// finished their tiles, and is thrown again here.
GatheringOutcome runTilesHere(const TileJob& job, const TileGathering& gathering);

} // namespace pendulum::cluster
