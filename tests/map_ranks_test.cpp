// The map on the ranks of an MPI job (mpirun on this machine, ranks oversubscribed): the
// same bytes as one process for any ranks and threads, a job killed half way that
// continues from its checkpoint to those bytes, a checkpoint or a rank of other options
// refused on every rank with status 2, and a word when a rank's binding is narrower than
// its threads.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/program_process.hpp"
#include "support/sanitized_build.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace pendulum;
using testing_support::fileText;
namespace fs = std::filesystem;

std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// mpirun with `ranks` ranks of the program, each with `arguments`, free to run on any core
// (a lone rank would be bound to one). Root may run it in CI.
testing_support::ProgramStart onRanks(const fs::path& dir, int ranks, const std::vector<std::string>& arguments) {
    testing_support::ProgramStart start = testing_support::pendulumStart(dir, arguments);
    start.arguments.insert(start.arguments.begin(),
                           {PENDULUM_MPIEXEC, "--oversubscribe", "--bind-to", "none", "-n", std::to_string(ranks)});
    start.environment.push_back({"OMPI_ALLOW_RUN_AS_ROOT", "1"});
    start.environment.push_back({"OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1"});
    // Open MPI keeps memory until the process ends, which a sanitized build's leak check
    // would report; the map's own code is leak-checked in the single process's tests.
    start.environment.push_back({"LSAN_OPTIONS", "detect_leaks=0"});
    return start;
}

testing_support::ProcessRun run(const testing_support::ProgramStart& start,
                                const std::function<void(testing_support::ChildProcess&)>& whileRunning = {}) {
    testing_support::ChildProcess child(start);
    if (whileRunning)
        whileRunning(child);
    return testing_support::endOfRun(child, start);
}

// The process of rank `rank` among the children of mpirun `launcher`, once there.
std::optional<pid_t> rankProcess(pid_t launcher, int rank) {
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // pid (command) state ppid ...
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != launcher)
            continue;
        std::ifstream environFile(entry.path() / "environ");
        std::string environ((std::istreambuf_iterator<char>(environFile)), std::istreambuf_iterator<char>());
        if (environ.find(std::string(1, '\0') + wanted + '\0') != std::string::npos ||
            environ.rfind(wanted + '\0', 0) == 0)
            return static_cast<pid_t>(std::stoi(name));
    }
    return std::nullopt;
}

// 12 tiles, those of the last row and column cut short.
const std::vector<std::string> smallMap{"map", "--size", "200x150", "--time",
                                        testing_support::sanitizedBuild ? "0.2" : "3"};

TEST(MapOnRanks, GivesTheBytesOfOneProcessForAnyRanksAndThreads) {
    testing_support::TemporaryDirectory dir;
    const auto reference = testing_support::runPendulum(dir.path(), with(smallMap, {"--data", "ref.npy"}));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = fileText(dir.path() / "ref.npy");
    ASSERT_EQ(expected.size(), 128u + 200 * 150 * 4);
    struct Case {
        int ranks;
        const char* threads;
    };
    for (const Case& c : {Case{1, "3"}, Case{3, "1"}, Case{4, "2"}}) {
        SCOPED_TRACE(std::to_string(c.ranks) + " ranks of " + c.threads + " threads");
        fs::remove(dir.path() / "out.npy");
        const auto ranks =
            run(onRanks(dir.path(), c.ranks, with(smallMap, {"--threads", c.threads, "--data", "out.npy"})));
        EXPECT_EQ(ranks.status, 0) << ranks.err;
        EXPECT_EQ(ranks.err, "");
        EXPECT_EQ(fileText(dir.path() / "out.npy"), expected);
    }
}

// Twelve tiles. The first save comes with the first finished tile, so two ranks of one
// thread are caught with most of them still to do.
const char* const bigMapTime = testing_support::sanitizedBuild ? "0.2" : "10";
const std::vector<std::string> bigMap{"map", "--size", "256x192", "--time", bigMapTime, "--checkpoint", "c.h5"};

// Every rank's process, once all `ranks` are there.
std::vector<pid_t> rankProcesses(pid_t launcher, int ranks) {
    std::vector<pid_t> found;
    testing_support::eventually([&] {
        found.clear();
        for (int rank = 0; rank < ranks; ++rank)
            if (const std::optional<pid_t> process = rankProcess(launcher, rank))
                found.push_back(*process);
        return static_cast<int>(found.size()) == ranks;
    });
    return found;
}

TEST(MapOnRanks, AJobKilledHalfWayContinuesFromItsCheckpointToTheSameBytes) {
    testing_support::TemporaryDirectory dir;
    const auto reference = testing_support::runPendulum(dir.path(), {"map", "--size", "256x192", "--time", bigMapTime,
                                                                     "--data", "ref.npy"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = fileText(dir.path() / "ref.npy");

    struct Case {
        const char* how;
        int signal; // sent to the ranks it names
        bool everyRank;
    };
    const std::vector<Case> cases{
        // The node of rank 0, the one that writes, lost: Open MPI ends the job.
        {"rank 0 killed", SIGKILL, false},
        // What mpirun does on Ctrl+C (a second later) and Slurm's scancel: SIGTERM to every rank.
        {"every rank terminated", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove(dir.path() / "c.h5");
        fs::remove(dir.path() / "out.npy");
        const auto stopped = run(onRanks(dir.path(), 2, with(bigMap, {"--threads", "1", "--data", "out.npy"})),
                                 [&](testing_support::ChildProcess& launcher) {
                                     const std::vector<pid_t> processes = rankProcesses(launcher.pid(), 2);
                                     ASSERT_EQ(processes.size(), 2u);
                                     EXPECT_TRUE(testing_support::eventually(
                                         [&] { return fs::exists(dir.path() / "c.h5"); },
                                         std::chrono::seconds(60), std::chrono::milliseconds(2)));
                                     for (std::size_t i = 0; i < (c.everyRank ? processes.size() : 1); ++i)
                                         kill(processes[i], c.signal);
                                 });
        EXPECT_NE(stopped.status, 0);
        if (c.everyRank) {
            EXPECT_TRUE(std::regex_search(
                stopped.err, std::regex("^pendulum map: interrupted; [0-9]+ of 12 tiles kept in \"c.h5\"; "
                                        "nothing written\n")))
                << stopped.err;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "out.npy"));

        const auto resumed = run(onRanks(dir.path(), 4, with(bigMap, {"--threads", "2", "--data", "out.npy"})));
        EXPECT_EQ(resumed.status, 0) << resumed.err;
        std::smatch kept;
        ASSERT_TRUE(std::regex_search(
            resumed.err, kept, std::regex("^pendulum map: continuing from ([0-9]+) of 12 tiles kept in \"c.h5\"\n$")))
            << resumed.err;
        EXPECT_GT(std::stoi(kept[1]), 0);
        EXPECT_LT(std::stoi(kept[1]), 12);
        EXPECT_EQ(fileText(dir.path() / "out.npy"), expected);
    }
}

TEST(MapOnRanks, RefusesACheckpointOrARankOfOtherOptionsOnEveryRankWithStatus2) {
    testing_support::TemporaryDirectory dir;
    const std::vector<std::string> small{"map", "--size", "100x70", "--time", "1"};
    ASSERT_EQ(testing_support::runPendulum(dir.path(), with(small, {"--checkpoint", "c.h5", "--data", "a.npy"})).status, 0);
    const std::string kept = fileText(dir.path() / "c.h5");

    const std::string refused =
        "pendulum map: \"c.h5\" is the checkpoint of other options (time 1 there, 2 here): give the same "
        "options to go on with it, or another file\n";
    const auto otherCheckpoint = run(onRanks(dir.path(), 3, {"map", "--size", "100x70", "--time", "2",
                                                             "--checkpoint", "c.h5", "--data", "b.npy"}));
    EXPECT_EQ(otherCheckpoint.status, 2);
    // Said once, by rank 0; the launcher may add its own lines after it.
    EXPECT_EQ(otherCheckpoint.err.rfind(refused, 0), 0u) << otherCheckpoint.err;
    EXPECT_EQ(otherCheckpoint.err.find(refused, 1), std::string::npos) << otherCheckpoint.err;

    // Two programs in one job (mpirun's A : B), the second rank with another time.
    testing_support::ProgramStart twoPrograms = onRanks(dir.path(), 1, with(small, {"--data", "b.npy"}));
    for (const std::string& argument :
         std::vector<std::string>{":", "-n", "1", PENDULUM_BINARY, "map", "--size", "100x70", "--time", "1.5",
                                  "--data", "b.npy"})
        twoPrograms.arguments.push_back(argument);
    const auto otherRank = run(twoPrograms);
    EXPECT_EQ(otherRank.status, 2);
    EXPECT_EQ(otherRank.err.rfind("pendulum map: rank 1 was started with other options or another version of "
                                  "the program than rank 0\n", 0),
              0u)
        << otherRank.err;

    EXPECT_FALSE(fs::exists(dir.path() / "b.npy"));
    EXPECT_EQ(fileText(dir.path() / "c.h5"), kept);
}

TEST(MapOnRanks, SaysWhenMoreThreadsAreAskedForThanARankIsBoundTo) {
    testing_support::TemporaryDirectory dir;
    testing_support::ProgramStart bound =
        onRanks(dir.path(), 1, {"map", "--size", "64", "--time", "0.5", "--threads", "3", "--data", "a.npy"});
    // One rank bound to one core, as Open MPI binds a lone rank by itself.
    bound.arguments[3] = "core";
    const auto ended = run(bound);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err, "pendulum map: rank 0 runs 3 threads on the 1 processor mpirun bound it to: give mpirun "
                       "--bind-to none, or leave --threads out\n");
    EXPECT_TRUE(fs::exists(dir.path() / "a.npy"));
}

} // namespace
