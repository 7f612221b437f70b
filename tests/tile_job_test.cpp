// Tile jobs on one process: every tile dealt out is computed once and taken once, in the
// order the threads finish them but with the same cells for any thread count; a stop ends
// the dealing and is told once; a failure ends the run and is thrown again.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <vector>

#include "cluster/tile_job.hpp"

namespace pendulum::cluster {
namespace {

TileJob squaresJob(int threads) {
    TileJob job;
    job.tileCount = 40;
    job.threads = threads;
    job.tileCells = [](std::int64_t tile) { return static_cast<std::size_t>(1 + tile % 3); };
    job.computeTile = [](std::int64_t tile, std::span<float> cells) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<float>(tile * tile) + static_cast<float>(i) / 4;
    };
    return job;
}

TEST(TileJob, EveryTileDealtOutIsTakenOnceWithTheSameCellsOnAnyThreadCount) {
    std::map<std::int64_t, std::vector<float>> reference;
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::map<std::int64_t, std::vector<float>> taken;
        int takes = 0;
        TileGathering gathering;
        for (std::int64_t tile = 39; tile >= 0; tile -= 2) // every other tile, as left by a checkpoint
            gathering.tiles.push_back(tile);
        gathering.takeTile = [&](std::int64_t tile, std::span<const float> cells) {
            ++takes;
            taken[tile].assign(cells.begin(), cells.end());
        };
        const GatheringOutcome outcome = runTilesHere(squaresJob(threads), gathering);
        EXPECT_EQ(outcome.tilesTaken, 20);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(takes, 20);
        EXPECT_EQ(taken.begin()->first, 1);
        EXPECT_EQ(taken.at(1), (std::vector<float>{1, 1.25f}));
        EXPECT_EQ(taken.at(5), (std::vector<float>{25, 25.25f, 25.5f}));
        EXPECT_EQ(taken.at(39), (std::vector<float>{1521}));
        if (threads == 1)
            reference = taken;
        EXPECT_EQ(taken, reference);
    }
}

TEST(TileJob, AStopDealsOutNoFurtherTile) {
    TileGathering gathering;
    for (std::int64_t tile = 0; tile < 40; ++tile)
        gathering.tiles.push_back(tile);
    std::atomic<int> taken = 0;
    gathering.takeTile = [&](std::int64_t, std::span<const float>) { ++taken; };
    gathering.stopRequested = [&] { return taken >= 5; };
    int stops = 0;
    int takenAtStop = -1;
    gathering.onStop = [&] {
        ++stops;
        takenAtStop = taken;
    };
    const GatheringOutcome outcome = runTilesHere(squaresJob(1), gathering);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.tilesTaken, 5);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(takenAtStop, 5);
}

TEST(TileJob, AFailedTileEndsTheRunAndIsThrownAgain) {
    TileJob job = squaresJob(1);
    job.computeTile = [](std::int64_t tile, std::span<float>) {
        if (tile == 7)
            throw std::runtime_error("tile 7 failed");
    };
    TileGathering gathering;
    for (std::int64_t tile = 0; tile < 40; ++tile)
        gathering.tiles.push_back(tile);
    std::atomic<int> taken = 0;
    gathering.takeTile = [&](std::int64_t, std::span<const float>) { ++taken; };
    try {
        runTilesHere(job, gathering);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "tile 7 failed");
    }
    // One thread takes the tiles in the order they are dealt out, and none after the failure.
    EXPECT_EQ(taken, 7);
}

} // namespace
} // namespace pendulum::cluster
