// The flip-time map as a tile job, here or over ranks, with its checkpoint.
#include "lab/flip_map_job.hpp"

#include <atomic>
#include <charconv>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/stop_signals.hpp"
#include "cluster/ranks.hpp"
#include "cluster/tile_checkpoint.hpp"
#include "cluster/tile_job.hpp"

namespace pendulum::lab {

namespace {

constexpr int exitFailed = 1;
constexpr int exitBadCommandLine = 2;

// Goes to standard error, which keeps standard output free for a map written there.
void report(const std::string& message) { std::cerr << "pendulum map: " << message << '\n'; }

// The shortest decimal that reads back to the same double, as %g would write it (0.0005,
// 1e-05).
std::string exactly(double value) {
    // Room enough: the longest shortest form of a double has 24 characters. std::to_chars writes
    // no terminating zero, so the string is cut at result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
    return std::string(text, result.ptr);
}

const char* flipName(ensemble::FlipRule flip) {
    switch (flip) {
    case ensemble::FlipRule::upper: return "upper";
    case ensemble::FlipRule::lower: return "lower";
    case ensemble::FlipRule::either: break;
    }
    return "either";
}

// Widened before multiplying, so the product is not formed in int.
std::size_t cellsOf(const ensemble::CellBox& box) {
    return static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height);
}

} // namespace

// Every field of MapGrid changes cells, so each is a line below: a new field must join them.
static_assert(sizeof(ensemble::MapGrid) == 112, "a field of MapGrid is missing from mapDescription");

// The text is compared as a whole, so the names, their order and the number format are part of the
// checkpoint's contract: changing one makes earlier checkpoints count as another map's. Numbers go
// through exactly(), so two settings that differ in the last bit still differ here.
std::string mapDescription(const ensemble::MapGrid& grid) {
    const ensemble::PendulumConstants& c = grid.constants;
    std::string text;
    auto line = [&text](const std::string& name, const std::string& value) {
        text += name;
        text += ' ';
        text += value;
        text += '\n';
    };
    line("map", "flip-time");
    line("version", PENDULUM_VERSION);
    line("theta1-range", exactly(grid.theta1.start) + ":" + exactly(grid.theta1.end));
    line("theta2-range", exactly(grid.theta2.start) + ":" + exactly(grid.theta2.end));
    line("size", std::to_string(grid.width) + "x" + std::to_string(grid.height));
    line("time", exactly(grid.time));
    line("step", exactly(grid.step));
    line("flip", flipName(grid.flip));
    line("precision", grid.precision == ensemble::Precision::twice ? "double" : "single");
    line("gravity", exactly(c.gravity));
    line("length1", exactly(c.length1));
    line("length2", exactly(c.length2));
    line("mass1", exactly(c.mass1));
    line("mass2", exactly(c.mass2));
    line("skip-cells-that-cannot-flip", grid.skipCellsThatCannotFlip ? "yes" : "no");
    // Tile numbers depend on how the grid is cut, so the same number under another side would
    // stand for other cells.
    line("tile-side", std::to_string(ensemble::tileSide));
    return text;
}

// Rank 0, or the single process, restores finished tiles from the checkpoint, agrees with the
// other ranks on the settings, has the remaining tiles computed and gathers them into one array.
// The other ranks leave early, after computing. The lambdas hold references to locals and to
// settings.grid, so they must not outlive this call.
MapJobOutcome computeMapJob(const MapJobSettings& settings, cluster::Ranks* ranks,
                            const ensemble::ProgressReport& progress) {
    const ensemble::MapGrid& grid = settings.grid;
    const std::string description = mapDescription(grid);
    const int tiles = ensemble::tileCount(grid);

    cluster::TileJob job;
    job.tileCount = tiles;
    job.threads = settings.threads;
    job.tileCells = [&grid](std::int64_t tile) {
        return cellsOf(ensemble::tileBox(grid, static_cast<int>(tile)));
    };
    job.computeTile = [&grid](std::int64_t tile, std::span<float> cells) {
        const std::optional<ensemble::FlipTimes> times = ensemble::computeTile(grid, static_cast<int>(tile));
        if (!times || times->size() != cells.size())
            throw std::logic_error("a tile of the map came out of another size");
        std::copy(times->begin(), times->end(), cells.begin());
    };

    // The agree and runTiles calls here pair with those rank 0 makes further down, in the same
    // order; adding or moving one on a single side would break the pairing. These ranks neither
    // touch the checkpoint nor hold the map.
    if (ranks != nullptr && ranks->rank() != 0) {
        if (const std::optional<int> end = ranks->agree(description).endStatus)
            return {std::nullopt, *end, false};
        ranks->runTiles(job, nullptr);
        return {};
    }

    const std::int64_t cells = static_cast<std::int64_t>(grid.width) * grid.height;
    ensemble::FlipTimes map(static_cast<std::size_t>(cells));
    std::vector<std::int64_t> finished;
    std::atomic<std::int64_t> cellsDone = 0; // taken on the computing threads, shown on this one
    // Serves restored and newly computed tiles alike, so the progress count starts from what the
    // checkpoint gave: 3 restored tiles of 4096 cells start it at 12288.
    auto place = [&](std::int64_t tile, std::span<const float> values) {
        const ensemble::FlipTimes times(values.begin(), values.end());
        ensemble::placeTile(grid, static_cast<int>(tile), times, map);
        cellsDone += static_cast<std::int64_t>(values.size());
    };
    const cluster::CheckpointShape shape{tiles, job.tileCells};

    // A checkpoint failure is noted here rather than returned at once, because the other ranks are
    // already waiting in agree and must learn the status from it.
    int status = 0;
    if (!settings.checkpoint.empty()) {
        try {
            cluster::readCheckpoint(settings.checkpoint, description, shape,
                                    [&](std::int64_t tile, std::span<const float> values) {
                                        place(tile, values);
                                        finished.push_back(tile);
                                    });
        } catch (const cluster::CheckpointRefused& refused) {
            report(refused.what());
            status = exitBadCommandLine;
        } catch (const std::runtime_error& failure) {
            report(failure.what());
            status = exitFailed;
        }
    }
    if (ranks != nullptr) {
        // Hands this rank's status to the others and takes back the common verdict; an end status
        // makes the whole job stop before a tile is dealt.
        const cluster::Agreement agreement = ranks->agree(description, status);
        if (agreement.differentRank > 0)
            report("rank " + std::to_string(agreement.differentRank) +
                   " was started with other options or another version of the program than rank 0");
        if (agreement.endStatus)
            return {std::nullopt, *agreement.endStatus, false};
    } else if (status != 0) {
        return {std::nullopt, status, false};
    }

    if (!finished.empty())
        report("continuing from " + std::to_string(finished.size()) + " of " + std::to_string(tiles) +
               " tiles kept in \"" + settings.checkpoint.string() + "\"");

    std::unique_ptr<cluster::CheckpointKeeper> keeper;
    if (!settings.checkpoint.empty()) {
        // The keeper gets no tile values of its own from here: it asks for them through this
        // callback, which cuts the tile out of the map. The finished list tells it which tiles the
        // file already had.
        keeper = std::make_unique<cluster::CheckpointKeeper>(
            settings.checkpoint, description, shape,
            [&](std::int64_t tile, std::span<float> out) {
                const ensemble::CellBox box = ensemble::tileBox(grid, static_cast<int>(tile));
                for (int row = 0; row < box.height; ++row) {
                    // Start of one tile row within the full array, in size_t because the product
                    // can exceed int. With a width of 1000, box.row 64, box.column 128 and row 2
                    // the offset is 66 * 1000 + 128 = 66128.
                    const auto from = map.begin() +
                                      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(box.row + row) *
                                                                      static_cast<std::size_t>(grid.width) +
                                                                  static_cast<std::size_t>(box.column));
                    std::copy(from, from + box.width,
                              out.begin() + static_cast<std::ptrdiff_t>(row) * box.width);
                }
            },
            finished);
    }
    bool checkpointFailed = false;
    // Writes the checkpoint, if there is one. After the first failure it does nothing more, so the
    // message appears once and the computation carries on.
    auto keep = [&] {
        if (!keeper || checkpointFailed)
            return;
        try {
            keeper->flush();
        } catch (const std::runtime_error& failure) {
            report(std::string(failure.what()) + "; the map goes on without it");
            checkpointFailed = true;
        }
    };

    // Marks restored tiles so that just the rest are dealt: of 5 tiles with 1 and 3 restored, the
    // list is 0, 2, 4. With everything restored it is empty.
    std::vector<bool> done(static_cast<std::size_t>(tiles));
    for (const std::int64_t tile : finished)
        done[static_cast<std::size_t>(tile)] = true;
    cluster::TileGathering gathering;
    for (int tile = 0; tile < tiles; ++tile)
        if (!done[static_cast<std::size_t>(tile)])
            gathering.tiles.push_back(tile);
    // The values must be in the map before the keeper hears of the tile, since it reads them back
    // from there.
    gathering.takeTile = [&](std::int64_t tile, std::span<const float> values) {
        place(tile, values);
        if (keeper)
            keeper->tileFinished(tile);
    };
    gathering.stopRequested = [] { return base::stopRequested(); };
    gathering.onStop = keep;
    gathering.onTick = [&] {
        if (progress)
            progress(cellsDone.load(), cells);
    };

    const cluster::GatheringOutcome outcome =
        ranks != nullptr ? ranks->runTiles(job, &gathering) : cluster::runTilesHere(job, gathering);
    // Saves what finished since the last flush, on a full run as well as a stopped one. It
    // precedes the message below, which must know whether the checkpoint could be written.
    keep();
    // A stopped run gives no map, even a partial one; the finished tiles survive in the checkpoint
    // alone.
    if (outcome.stopped) {
        std::string kept;
        if (keeper && !checkpointFailed)
            kept = std::to_string(keeper->finishedCount()) + " of " + std::to_string(tiles) +
                   " tiles kept in \"" + settings.checkpoint.string() + "\"; ";
        report("interrupted; " + kept + "nothing written");
        return {std::nullopt, exitFailed, checkpointFailed};
    }
    // The last tick may have come before the last tile, so the full count is reported once more.
    if (progress)
        progress(cells, cells);
    // A failed checkpoint leaves the status at 0, since the map itself is complete; the flag
    // carries that news to the caller.
    return {std::move(map), 0, checkpointFailed};
}

} // namespace pendulum::lab
