// Checkpoints of tile jobs: what a save holds is what a read gives back, a checkpoint of
// another job or no checkpoint at all is refused with a sentence that says why, and a save
// that fails leaves the previous checkpoint as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cluster/tile_checkpoint.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"

namespace pendulum::cluster {
namespace {

using testing_support::fileText;
using testing_support::TemporaryDirectory;

// One setting a line: a name, a space and its value. The refusal messages checked below name the
// setting that differs and quote both values, so the wording here and there must change together.
const std::string job = "size 4x6\ntime 10\nversion 1.0.0";

// Six tiles of 2, 3, 2, 3, 2, 3 cells.
CheckpointShape sixTiles() {
    // Even tiles have 2 cells and odd ones 3, 15 in all. The unequal sizes would show up a save or
    // a read that took one size for all tiles.
    return {6, [](std::int64_t tile) { return static_cast<std::size_t>(2 + tile % 2); }};
}

// Cell i of tile t is 10·t + i, with the last cell of tile 3 never flipping (+inf).
void cellsOf(std::int64_t tile, std::span<float> cells) {
    // The span comes already sized to the tile, so its length alone says how many cells to fill.
    // Tile 5 gets 50, 51, 52, and no two tiles share a value, so swapped tiles cannot pass
    // unnoticed.
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<float>(10 * tile + static_cast<std::int64_t>(i));
    // Tile 3 becomes 30, 31, +inf, which checks that infinity survives the file.
    if (tile == 3)
        cells.back() = std::numeric_limits<float>::infinity();
}

using Tiles = std::map<std::int64_t, std::vector<float>>;

// Gathers what a checkpoint hands over into a map that can be compared whole. A refusal passes
// through as the exception, which the tests of refusals rely on.
Tiles readBack(const std::filesystem::path& file, const std::string& description = job) {
    Tiles tiles;
    readCheckpoint(file, description, sixTiles(), [&](std::int64_t tile, std::span<const float> cells) {
        // The cells are copied into the map's own vector, so they stay usable after the callback
        // has returned.
        tiles[tile].assign(cells.begin(), cells.end());
    });
    return tiles;
}

TEST(TileCheckpoint, ReadsBackTheTilesASaveHeld) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "map.h5";
    const std::vector<std::int64_t> tiles{0, 3, 5};
    writeCheckpoint(file, job, sixTiles(), tiles, cellsOf);
    const float never = std::numeric_limits<float>::infinity();
    // Comparing the whole map also proves that tiles 1, 2 and 4 are not handed over. Exact
    // comparison works with the infinite cell, since +inf equals itself, as NaN would not.
    EXPECT_EQ(readBack(file), (Tiles{{0, {0, 1}}, {3, {30, 31, never}}, {5, {50, 51, 52}}}));
    // Only the checkpoint is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()), 1);
}

TEST(TileCheckpoint, ANewSaveReplacesTheOldAndAnEmptyOneHoldsNoTile) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "map.h5";
    writeCheckpoint(file, job, sixTiles(), std::vector<std::int64_t>{1, 2}, cellsOf);
    writeCheckpoint(file, job, sixTiles(), std::vector<std::int64_t>{4}, cellsOf);
    // Tiles 1 and 2 are gone: a save holds exactly the tiles of its own list and adds nothing from
    // the file it replaces.
    EXPECT_EQ(readBack(file), (Tiles{{4, {40, 41}}}));
    writeCheckpoint(file, job, sixTiles(), std::vector<std::int64_t>{}, cellsOf);
    EXPECT_EQ(readBack(file), Tiles{});
}

TEST(TileCheckpoint, NoFileIsNoCheckpoint) {
    TemporaryDirectory folder;
    bool taken = false;
    // A missing file is an ordinary start without a checkpoint: the answer is false, with no
    // exception and no call of the callback.
    EXPECT_FALSE(readCheckpoint(folder.path() / "none.h5", job, sixTiles(),
                                [&](std::int64_t, std::span<const float>) { taken = true; }));
    EXPECT_FALSE(taken);
}

TEST(TileCheckpoint, RefusesWhatIsNotACheckpointOfThisJobSayingWhy) {
    TemporaryDirectory folder;
    const auto good = folder.path() / "good.h5";
    writeCheckpoint(good, job, sixTiles(), std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}, cellsOf);
    const std::string bytes = fileText(good);
    const auto text = folder.write("notes.h5", "flip times\n");
    // Cut from a real checkpoint, so that its beginning is still that of an HDF5 file, unlike the
    // text file above.
    const auto cut = folder.write("cut.h5", bytes.substr(0, bytes.size() / 2));

    struct Case {
        std::filesystem::path file;
        std::string description;
        std::string says;
    };
    // The first three cases each differ from the saved description in one line. A changed value is
    // told as there and here; a line the file lacks is told as "not set there".
    const std::vector<Case> cases{
        {good, "size 4x8\ntime 10\nversion 1.0.0",
         "\"" + good.string() + "\" is the checkpoint of other options (size 4x6 there, 4x8 here): "
         "give the same options to go on with it, or another file"},
        {good, "size 4x6\ntime 10\nversion 1.0.1",
         "\"" + good.string() + "\" is the checkpoint of other options (version 1.0.0 there, 1.0.1 "
         "here): give the same options to go on with it, or another file"},
        {good, "size 4x6\ntime 10\nversion 1.0.0\nflip upper",
         "\"" + good.string() + "\" is the checkpoint of other options (flip not set there, upper "
         "here): give the same options to go on with it, or another file"},
        {text, job, "\"" + text.string() + "\" is not a checkpoint (not an HDF5 file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        try {
            readBack(c.file, c.description);
            ADD_FAILURE() << "not refused";
        } catch (const CheckpointRefused& refused) {
            EXPECT_EQ(refused.what(), c.says);
        }
    }
    // Half a file: refused as damaged, whatever part of it HDF5 still finds.
    try {
        readBack(cut);
        ADD_FAILURE() << "not refused";
    } catch (const CheckpointRefused& refused) {
        // Finding the prefix at position 0 means the message starts with it. The reason in the
        // brackets is left open.
        EXPECT_EQ(std::string(refused.what()).rfind("\"" + cut.string() + "\" is a damaged checkpoint (", 0), 0u)
            << refused.what();
    }
}

TEST(TileCheckpoint, ASaveThatFailsLeavesTheLastOneAndNoPartialFile) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "map.h5";
    writeCheckpoint(file, job, sixTiles(), std::vector<std::int64_t>{2}, cellsOf);
    const std::string before = fileText(file);
    // Tiles 2 and 3 deliver their cells as usual and only tile 4 throws, so the save fails while
    // its cells are being supplied.
    const auto failing = [](std::int64_t tile, std::span<float> cells) {
        if (tile == 4)
            throw std::runtime_error("tile 4 lost");
        cellsOf(tile, cells);
    };
    EXPECT_THROW(writeCheckpoint(file, job, sixTiles(), std::vector<std::int64_t>{2, 3, 4}, failing),
                 std::runtime_error);
    // Bytes are compared, not tiles, so even a rewrite with the same content in another layout
    // would fail here.
    EXPECT_EQ(fileText(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()), 1);
}

TEST(CheckpointKeeper, AFlushSavesEveryFinishedTileInOrder) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "map.h5";
    {
        // The last argument lists tiles finished before this keeper began. They count as finished:
        // 1 from the list and 3 reported make the 4 expected below.
        CheckpointKeeper keeper(file, job, sixTiles(), cellsOf, {1});
        for (const std::int64_t tile : {5, 0, 3})
            keeper.tileFinished(tile);
        keeper.flush();
        EXPECT_EQ(keeper.finishedCount(), 4);
    }
    const float never = std::numeric_limits<float>::infinity();
    // Tile 1 came from an earlier run: the keeper was told the file holds it.
    EXPECT_EQ(readBack(file).size(), 4u);
    EXPECT_EQ(readBack(file).at(3), (std::vector<float>{30, 31, never}));
}

TEST(CheckpointKeeper, ASaveThatFailedIsReportedByTheFlush) {
    TemporaryDirectory folder;
    // The parent folder does not exist, so no file can be created at this path.
    const auto file = folder.path() / "missing-folder" / "map.h5";
    CheckpointKeeper keeper(file, job, sixTiles(), cellsOf, {});
    // Outside the try block on purpose: reporting a tile must not throw, even though its save
    // cannot succeed. The failure is expected from the flush.
    keeper.tileFinished(2);
    try {
        keeper.flush();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("cannot write the checkpoint \"" + file.string() + "\": ", 0), 0u)
            << failure.what();
    }
}

} // namespace
} // namespace pendulum::cluster
