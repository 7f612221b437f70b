// The map's checkpoint (--checkpoint FILE.h5): a run interrupted at any moment, by Ctrl+C or
// SIGKILL, continues from the tiles it kept to the bytes of a run never interrupted, and a
// checkpoint of other options, or a file that is none, is refused with a clear line.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "lab/flip_map_job.hpp"
#include "support/eventually.hpp"
#include "support/program_process.hpp"
#include "support/sanitized_build.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace pendulum;
using testing_support::fileText;
namespace fs = std::filesystem;

// Six tiles. The first save comes with the first finished tile, so a run of one thread is
// caught with most of them still to do.
const std::vector<std::string> bigMap{"map", "--size", "192x128", "--time",
                                      testing_support::sanitizedBuild ? "0.2" : "10"};

// The first list is taken by value, so the shared option lists stay as they are and can serve
// several runs.
std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// How many tiles a run that continued said it found kept, or -1 when it said nothing.
int tilesContinuedFrom(const std::string& err) {
    // The pattern names 6 tiles and "c.h5", so it fits only runs of bigMap with that checkpoint:
    // 192x128 in tiles of side 64 makes 3 x 2. The line is searched for, so other output may stand
    // around it. The -1 fails a check for more than 0 tiles just as a 0 does.
    std::smatch match;
    static const std::regex line("pendulum map: continuing from ([0-9]+) of 6 tiles kept in \"c.h5\"\n");
    return std::regex_search(err, match, line) ? std::stoi(match[1]) : -1;
}

TEST(MapCheckpoint, ARunStoppedHalfWayContinuesToTheBytesOfOneNeverStopped) {
    testing_support::TemporaryDirectory dir;
    const auto reference = testing_support::runPendulum(dir.path(), with(bigMap, {"--data", "ref.npy"}));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = fileText(dir.path() / "ref.npy");
    // A header of 128 bytes, then 4 bytes for each of the 192 x 128 cells: 98432 bytes in all.
    // This makes sure the reference is a whole map before other files are compared with it.
    ASSERT_EQ(expected.size(), 128u + 192 * 128 * 4);

    struct Case {
        const char* how;
        int signal;
        int status; // of the stopped run
    };
    for (const Case& c : {Case{"Ctrl+C", SIGINT, 1}, Case{"SIGKILL", SIGKILL, 128 + SIGKILL}}) {
        SCOPED_TRACE(c.how);
        // Both files may be left from the case before. An old checkpoint would end the wait below
        // at once and give the run tiles it had not computed, and an old map would look like
        // output of the stopped run.
        fs::remove(dir.path() / "c.h5");
        fs::remove(dir.path() / "out.npy");
        // Stopped once the first save is there.
        const auto stopped = testing_support::runPendulum(
            dir.path(), with(bigMap, {"--threads", "1", "--checkpoint", "c.h5", "--data", "out.npy"}),
            "", [&](testing_support::ChildProcess& child) {
                // Looks every 5 ms for at most 60 s. A signal sent before the first save would
                // leave nothing to continue from. The check does not return on failure, so the
                // signal is sent even after a timeout and the child is not left running.
                EXPECT_TRUE(testing_support::eventually([&] { return fs::exists(dir.path() / "c.h5"); },
                                                        std::chrono::seconds(60), std::chrono::milliseconds(5)));
                child.signal(c.signal);
            });
        if (c.signal == SIGKILL) {
            EXPECT_EQ(stopped.status, -1); // ended by the signal
        } else {
            // On SIGINT the program ends by itself, so it has an exit status and can still say how
            // many tiles it kept. SIGKILL allows neither.
            EXPECT_EQ(stopped.status, c.status);
            EXPECT_TRUE(std::regex_search(
                stopped.err, std::regex("pendulum map: interrupted; [0-9]+ of 6 tiles kept in \"c.h5\"; "
                                        "nothing written\n")))
                << stopped.err;
        }
        // Has to be checked before the resumed run, which writes a map under the same name.
        EXPECT_FALSE(fs::exists(dir.path() / "out.npy"));

        // Continues with 4 threads what one thread began: the number of threads is not among the
        // options a checkpoint is tied to, and it must not change the bytes.
        const auto resumed = testing_support::runPendulum(
            dir.path(), with(bigMap, {"--threads", "4", "--checkpoint", "c.h5", "--data", "out.npy"}));
        EXPECT_EQ(resumed.status, 0) << resumed.err;
        const int kept = tilesContinuedFrom(resumed.err);
        // Strictly between 0 and 6, or the case proves nothing: with 0 the whole map would be
        // computed afresh, and with 6 the signal would have come too late to interrupt any work.
        EXPECT_GT(kept, 0) << resumed.err;
        EXPECT_LT(kept, 6) << resumed.err;
        EXPECT_EQ(fileText(dir.path() / "out.npy"), expected);
    }
    // A checkpoint of every tile gives the map again without computing it.
    const auto again = testing_support::runPendulum(
        dir.path(), with(bigMap, {"--checkpoint", "c.h5", "--data", "again.npy"}));
    // Relies on the c.h5 of the last case above, which its resumed run filled up to all 6 tiles.
    EXPECT_EQ(tilesContinuedFrom(again.err), 6) << again.err;
    EXPECT_EQ(fileText(dir.path() / "again.npy"), expected);
    // Only what was asked for is left: no partial save beside the checkpoint.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // The listing covers everything the runs of this test put in the directory. Names that
        // begin with ".std" are let pass, since rfind from position 0 matches only at the start.
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "ref.npy" || name == "out.npy" || name == "again.npy" || name == "c.h5" ||
                    name.rfind(".std", 0) == 0)
            << name << " left behind";
    }
}

TEST(MapCheckpoint, RefusesACheckpointOfOtherOptionsOrAFileThatIsNoneWithStatus2) {
    testing_support::TemporaryDirectory dir;
    const std::vector<std::string> small{"map", "--size", "100x70", "--time", "1", "--checkpoint", "c.h5"};
    ASSERT_EQ(testing_support::runPendulum(dir.path(), with(small, {"--data", "a.npy"})).status, 0);
    // Kept to show at the end that none of the refused runs touched the checkpoint, byte for byte.
    const std::string kept = fileText(dir.path() / "c.h5");
    dir.write("notes.h5", "flip times by hand\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // The two halves go around the one setting that differs, as in "time 1 there, 2 here", where
    // "there" is the value in the checkpoint and "here" the one on the command line. Each case
    // changes a single option, so a single difference is named.
    const std::string otherOptions = "pendulum map: \"c.h5\" is the checkpoint of other options (";
    const std::string sameOptions = "): give the same options to go on with it, or another file\n";
    for (const Case& c : {
             Case{{"map", "--size", "100x70", "--time", "2", "--checkpoint", "c.h5"},
                  otherOptions + "time 1 there, 2 here" + sameOptions},
             Case{{"map", "--size", "100x80", "--time", "1", "--checkpoint", "c.h5"},
                  otherOptions + "size 100x70 there, 100x80 here" + sameOptions},
             Case{with(small, {"--flip", "lower"}), otherOptions + "flip either there, lower here" + sameOptions},
             Case{with(small, {"--precision", "double"}),
                  otherOptions + "precision single there, double here" + sameOptions},
             Case{with(small, {"--theta1-range", "-pi:0"}),
                  otherOptions + "theta1-range -3.141592653589793:3.141592653589793 there, "
                                 "-3.141592653589793:0 here" + sameOptions},
             Case{{"map", "--size", "100x70", "--time", "1", "--checkpoint", "notes.h5"},
                  "pendulum map: \"notes.h5\" is not a checkpoint (not an HDF5 file)\n"},
         }) {
        SCOPED_TRACE(c.says);
        const auto run = testing_support::runPendulum(dir.path(), with(c.arguments, {"--data", "b.npy"}));
        EXPECT_EQ(run.status, 2);
        // The whole error output is compared, so a second line or a warning beside the refusal
        // fails too.
        EXPECT_EQ(run.err, c.says);
        // Only refused runs are given this name, so the file would show that one of them went on
        // to write a map.
        EXPECT_FALSE(fs::exists(dir.path() / "b.npy"));
    }
    EXPECT_EQ(fileText(dir.path() / "c.h5"), kept);
    EXPECT_EQ(fileText(dir.path() / "notes.h5"), "flip times by hand\n");
}

TEST(MapCheckpoint, DescribesEverySettingTheCellsDependOnExactly) {
    // The range of theta2 is not set, so its default of -pi to pi has to appear in the text as
    // well: a setting left alone is described like any other.
    ensemble::MapGrid grid;
    grid.theta1 = {-1.5, 0.1};
    grid.width = 300;
    grid.height = 200;
    grid.time = 20;
    grid.step = 0.0005;
    grid.flip = ensemble::FlipRule::lower;
    // This value is written as "double", the word the --precision option takes.
    grid.precision = ensemble::Precision::twice;
    grid.constants.gravity = 9.81;
    grid.constants.length1 = 0.1;
    grid.constants.length2 = 0.08;
    grid.constants.mass1 = 0.2;
    grid.constants.mass2 = 0.1;
    // Compared as one text, so the order, the names and the form of the numbers all count. 0.1
    // must come out as 0.1, and pi with 16 digits, enough to read back the same double. The
    // version and the tile side are part of the text too, so changing either means changing this
    // expectation.
    EXPECT_EQ(lab::mapDescription(grid), "map flip-time\n"
                                         "version 1.0.0\n"
                                         "theta1-range -1.5:0.1\n"
                                         "theta2-range -3.141592653589793:3.141592653589793\n"
                                         "size 300x200\n"
                                         "time 20\n"
                                         "step 0.0005\n"
                                         "flip lower\n"
                                         "precision double\n"
                                         "gravity 9.81\n"
                                         "length1 0.1\n"
                                         "length2 0.08\n"
                                         "mass1 0.2\n"
                                         "mass2 0.1\n"
                                         "skip-cells-that-cannot-flip yes\n"
                                         "tile-side 64\n");
}

} // namespace
