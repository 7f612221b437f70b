// `pendulum record`: the CSV rows are the run loop's passes, bit for bit; errors end the
// table after the rows so far; an interrupted run leaves no half file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/number_format.hpp"
#include "core/energy.hpp"
#include "display/animation.hpp"
#include "lab/commands.hpp"
#include "lab/record.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"
#include "tools/video_settings.hpp"

namespace {

// The table's first line, as a reader of the CSV expects it.
const std::string csvHeader =
    "pass,time,theta1_1,omega1_1,theta2_1,omega2_1,theta1_2,omega1_2,theta2_2,omega2_2,"
    "separation,energy_change_1,energy_change_2\n";

using namespace pendulum;
using testing_support::fileText;
using testing_support::runPendulum;
namespace fs = std::filesystem;

struct Directory : testing_support::TemporaryDirectory {
    Directory() : TemporaryDirectory("pendulum-record") {
        write("video.dat", tools::formatVideoFile({3, 2.7f}));
    }
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

float single(const std::string& text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

// Bit for bit, so that -0 and 0 or two NaNs are told apart.
void expectSameSingle(float actual, double expected, const char* what) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual),
              std::bit_cast<std::uint32_t>(static_cast<float>(expected)))
        << what << ": " << actual << " against " << expected;
}

TEST(Record, ThePass100RowHoldsTheHeadlessStateAtStepCount100) {
    Directory dir;
    const std::vector<std::string> parameters = {"--length-ratio", "1.5", "--velocity", "6"};

    std::vector<std::string> record = {"record", "--passes", "100", "--every", "100"};
    record.insert(record.end(), parameters.begin(), parameters.end());
    const auto csv = runPendulum(dir.path(), record);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> lines = split(csv.out, '\n');
    ASSERT_EQ(lines.size(), 2u) << csv.out;
    EXPECT_EQ(lines[0] + "\n", csvHeader);
    const std::vector<std::string> header = split(lines[0], ',');
    ASSERT_EQ(header.size(), 13u);
    const std::vector<std::string> row = split(lines[1], ',');
    ASSERT_EQ(row.size(), 13u);

    // The headless program at the same pass: its records, and the T command's report.
    std::vector<std::string> headless = {"--headless", "--script", "-"};
    headless.insert(headless.end(), parameters.begin(), parameters.end());
    const auto shown = runPendulum(dir.path(), headless, "idle 99\nstate state.json\nkey T\ntext -\n");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto state = nlohmann::json::parse(fileText(dir.path() / "state.json"));
    ASSERT_EQ(state["RunControls"]["stepCount"], 100);

    EXPECT_EQ(row[0], "100");
    EXPECT_EQ(single(row[1]), static_cast<float>(100 * double{state["PendulumParameters"]["stepSize"]}));
    core::PendulumState trajectories[2];
    for (int t = 0; t < 2; ++t) {
        const auto& s = state[t == 0 ? "trajectory1" : "trajectory2"];
        trajectories[t] = {single(row[2 + 4 * t]), single(row[3 + 4 * t]), single(row[4 + 4 * t]),
                           single(row[5 + 4 * t])};
        expectSameSingle(trajectories[t].theta1, s["theta1"], "theta1");
        expectSameSingle(trajectories[t].omega1, s["omega1"], "omega1");
        expectSameSingle(trajectories[t].theta2, s["theta2"], "theta2");
        expectSameSingle(trajectories[t].omega2, s["omega2"], "omega2");
    }
    // Each state column is named <field>_<trajectory> after the state dump's own names,
    // and holds that field's value.
    for (std::size_t column = 2; column < 10; ++column) {
        const std::string& name = header[column];
        const std::size_t mark = name.rfind('_');
        ASSERT_NE(mark, std::string::npos) << name;
        const auto& s = state["trajectory" + name.substr(mark + 1)];
        ASSERT_TRUE(s.contains(name.substr(0, mark))) << name;
        expectSameSingle(single(row[column]), s[name.substr(0, mark)], name.c_str());
    }

    // The separation the trace draws, from the same images.
    core::PendulumParameters p;
    p.length2 = state["PendulumParameters"]["length2"];
    expectSameSingle(single(row[10]),
                     display::separationOf(display::imageOf(trajectories[0], p),
                                           display::imageOf(trajectories[1], p), p),
                     "separation");

    // The energy changes, unrounded, are what T showed through its picture.
    const std::vector<std::string> text = split(shown.out, '\n');
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text[2].substr(0, 25),
              "1: " + console::formatPicture(single(row[11])) + "% energy change");
    EXPECT_EQ(text[3].substr(0, 25),
              "2: " + console::formatPicture(single(row[12])) + "% energy change");
}

TEST(Record, WritesARowEveryKPassesThatReadsBackToTheRunsSingles) {
    Directory dir;
    const auto every3 = runPendulum(dir.path(), {"record", "--passes", "11", "--every", "3", "-o", "three.csv"});
    ASSERT_EQ(every3.status, 0) << every3.err;
    EXPECT_TRUE(every3.out.empty());
    const auto all = runPendulum(dir.path(), {"record", "--passes", "11"});
    ASSERT_EQ(all.status, 0) << all.err;

    const std::vector<std::string> some = split(fileText(dir.path() / "three.csv"), '\n');
    const std::vector<std::string> each = split(all.out, '\n');
    ASSERT_EQ(each.size(), 12u);
    ASSERT_EQ(some.size(), 4u); // the header, passes 3, 6 and 9
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(some[k], each[3 * k]);

    // Every number reads back to the single of the run itself.
    core::PendulumParameters p;
    core::PendulumState one = core::resetTrajectory(p.initialVelocity);
    core::PendulumState two = core::resetTrajectory(p.otherInitialVelocity);
    const core::MotionCoefficients c = core::deriveCoefficients(p);
    const float half = static_cast<float>(double{p.stepSize} / 2);
    const float sixth = static_cast<float>(double{p.stepSize} / 6);
    for (int pass = 1; pass <= 11; ++pass) {
        core::advanceTrajectory(one, c, p.stepSize, half, sixth);
        core::advanceTrajectory(two, c, p.stepSize, half, sixth);
        const std::vector<std::string> row = split(each[pass], ',');
        ASSERT_EQ(row.size(), 13u);
        EXPECT_EQ(row[0], std::to_string(pass));
        const float expected[8] = {one.theta1, one.omega1, one.theta2, one.omega2,
                                   two.theta1, two.omega1, two.theta2, two.omega2};
        for (int i = 0; i < 8; ++i)
            expectSameSingle(single(row[2 + i]), expected[i], "state");
        // The shortest text that does so.
        for (std::size_t i = 1; i < row.size(); ++i) {
            char shortest[32];
            EXPECT_EQ(row[i], std::string(shortest, lab::formatShortestSingle(shortest, single(row[i]))));
        }
    }
}

TEST(Record, AnErrorPartWayEndsTheFileWithTheRowsSoFar) {
    struct Case {
        std::vector<std::string> parameters;
        int rows;          // written before the error
        std::string told;  // on standard error
    };
    const std::vector<Case> cases = {
        // So fast a start that the step cannot follow: the motion overflows in pass 4.
        {{"--velocity", "150"}, 3, "pass 4: Overflow (error 6)"},
        // So large a step that the second stage's state overflows at once.
        {{"--step", "1e30"}, 0, "pass 1: Overflow (error 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        Directory dir;
        std::vector<std::string> arguments = {"record", "--passes", "1000", "-o", "out.csv"};
        arguments.insert(arguments.end(), c.parameters.begin(), c.parameters.end());
        const auto run = runPendulum(dir.path(), arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        const std::vector<std::string> lines = split(fileText(dir.path() / "out.csv"), '\n');
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.rows) + 1);
        if (c.rows > 0) {
            EXPECT_EQ(split(lines.back(), ',')[0], std::to_string(c.rows));
        }
    }

    // The interactive program stops at the same pass: its last completed pass is 3.
    Directory dir;
    const auto shown =
        runPendulum(dir.path(), {"--headless", "--script", "-", "--velocity", "150"},
                    "idle 5\nstate -\ntext -\n");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\"stepCount\": 3"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("--  Overflow !!!"), std::string::npos) << shown.out;
}

// The default run's first rows, as the program has always written them, and the same
// with the lab's pendulum and start given as their defaults.
TEST(Record, TheDefaultRunsFirstRowsAreKeptByteForByte) {
    const std::string rows =
        "1,0.02,0.13963675,6.9460225,0.000408764,0.060735688,0.1398356,6.9558516,0.0004103164,"
        "0.06096503,4.481205e-05,-5.1900643e-05,-5.175267e-05\n"
        "2,0.04,0.27718255,6.794018,0.0031707035,0.23179427,0.2775738,6.8033924,0.0031825241,"
        "0.23264533,9.0065056e-05,-0.00015051187,-0.00014490748\n"
        "3,0.06,0.41090277,6.5679617,0.0102336975,0.48554167,0.41147557,6.5767274,0.010270898,"
        "0.48725504,0.00013603074,-0.00019722244,-0.00020701069\n";
    Directory dir;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"record", "--passes", "3"},
          std::vector<std::string>{"record", "--passes", "3", "--theta1", "0", "--theta2", "0",
                                   "--omega2", "0", "--gravity", "9.8", "--length1", "1",
                                   "--mass1", "1"}}) {
        const auto run = runPendulum(dir.path(), arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(lab::recordHeader) + rows);
    }
}

TEST(Record, TheTimeIsThePassCountTimesTheStepsDecimalAndNeverRepeats) {
    struct Case {
        float step;
        std::int64_t pass;
        std::string time;
    };
    const std::vector<Case> cases = {
        {0.02f, 1, "0.02"},
        {0.02f, 5, "0.1"}, // in single, 0.099999994
        {0.02f, 35, "0.7"},
        // Past 2^18 s a single holds only multiples of 1/32 s: passes apart in time.
        {0.02f, 13107200, "262144"},
        {0.02f, 13107201, "262144.02"},
        {0.02f, 1000000000000, "20000000000"},
        {0.001f, 1, "0.001"},
        {0.125f, 3, "0.375"},
        {200000.0f, 3, "600000"},
        {1e-30f, 7, "7e-30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        char text[40];
        const lab::PassTime clock = lab::passTime(c.step);
        EXPECT_EQ(std::string(text, lab::formatTime(text, clock, c.pass)), c.time);
    }
}

// The energy change is relative to the start kinetic energy: a copy started at rest has
// none, and its column is left empty while the other copy's is written.
TEST(Record, ACopyStartedAtRestHasEmptyEnergyChanges) {
    Directory dir;
    const auto still = runPendulum(dir.path(), {"record", "--passes", "2", "--velocity", "0",
                                                "--other-velocity", "0"});
    ASSERT_EQ(still.status, 0) << still.err;
    EXPECT_EQ(still.out, csvHeader + "1,0.02,0,0,0,0,0,0,0,0,0,,\n"
                                                          "2,0.04,0,0,0,0,0,0,0,0,0,,\n");
    const auto one = runPendulum(dir.path(), {"record", "--passes", "1", "--velocity", "0",
                                              "--other-velocity", "7"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::vector<std::string> row = split(split(one.out, '\n').at(1), ',');
    ASSERT_EQ(row.size(), 13u) << one.out;
    EXPECT_EQ(row[11], "");
    EXPECT_NE(row[12], "");
    EXPECT_LT(std::abs(single(row[12])), 1e-3f);
}

TEST(Record, AnInterruptedRunLeavesTheFileAsItWas) {
    // Every stop signal a lab command takes.
    for (const int stop : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(stop);
        Directory dir;
        const fs::path file = dir.path() / "out.csv";
        std::ofstream(file) << "an older table\n";
        // Waits for the temporary file to appear, then stops the program.
        const auto stopOnceWriting = [&](testing_support::ChildProcess& child) {
            const bool writing = testing_support::eventually(
                [&] {
                    for (const auto& entry : fs::directory_iterator(dir.path()))
                        if (entry.path().filename().string().rfind(".out.csv.", 0) == 0 &&
                            entry.file_size() > 0)
                            return true;
                    return false;
                },
                std::chrono::seconds(30));
            EXPECT_TRUE(writing) << "the temporary file never appeared";
            child.signal(stop);
        };
        const auto run = runPendulum(dir.path(), {"record", "--passes", "2000000000", "-o", "out.csv"},
                                     "", stopOnceWriting);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
        EXPECT_EQ(fileText(file), "an older table\n");
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "out.csv" || name == "video.dat" || name.rfind(".std", 0) == 0)
                << name << " left behind";
        }
    }
}

TEST(Record, ACompleteFileTakesTheNameAskedForWithTheUsualPermissions) {
    Directory dir;
    const auto run = runPendulum(dir.path(), {"record", "--passes", "2", "-o", "out.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::perms perms = fs::status(dir.path() / "out.csv").permissions();
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);

    const auto unwritable =
        runPendulum(dir.path(), {"record", "--passes", "2", "-o", "no/such/folder/out.csv"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("no/such/folder/out.csv"), std::string::npos) << unwritable.err;
}

// A device or a named pipe is written into, as a shell's redirection writes into it; a
// file renamed onto it would take its place (run as root, even /dev/null's).
TEST(Record, ANamedPipeIsWrittenIntoAndStaysAPipe) {
    Directory dir;
    const fs::path pipe = dir.path() / "rows";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Our reading end is open before the program starts, so its open for writing does not
    // wait; two passes fit in the pipe's buffer, read once the program has ended.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto run = runPendulum(dir.path(), {"record", "--passes", "2", "-o", "rows"});
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(got));
    ::close(reader);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received.rfind(csvHeader, 0), 0u) << received;
    EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 3) << received;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
}

// What -o names: "-" standard output, a link its target (the link stays), an empty name
// nothing (refused, as by every option naming a file).
TEST(Record, TheOutputIsStandardOutputForDashALinksTargetAndNeverAnEmptyName) {
    Directory dir;
    const auto dash = runPendulum(dir.path(), {"record", "--passes", "1", "-o", "-"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out.rfind("pass,time,", 0), 0u) << dash.out;
    EXPECT_EQ(std::count(dash.out.begin(), dash.out.end(), '\n'), 2) << dash.out;
    EXPECT_FALSE(fs::exists(dir.path() / "-"));

    fs::create_directory(dir.path() / "tables");
    fs::create_symlink("tables/run.csv", dir.path() / "latest.csv");
    const auto linked = runPendulum(dir.path(), {"record", "--passes", "1", "-o", "latest.csv"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "latest.csv"));
    EXPECT_EQ(fileText(dir.path() / "tables" / "run.csv"), dash.out);

    // A bad command line, in every command that writes files.
    const std::vector<std::pair<std::vector<std::string>, std::string>> empties = {
        {{"record", "--passes", "1", "-o", ""}, "--output: no file name given"},
        {{"lyapunov", "--time", "1", "--plot", ""}, "--plot: no file name given"},
        {{"capture", "--passes", "1", "-o", ""}, "--output: no file name given"},
        {{"map", "--size", "2", "--data", ""}, "--data: no file name given"},
        {{"map", "--size", "2", "--data", "map.npy", "-o", ""}, "--output: no file name given"},
    };
    for (const auto& [arguments, told] : empties) {
        SCOPED_TRACE(arguments.front() + ": " + told);
        const auto empty = runPendulum(dir.path(), arguments);
        EXPECT_EQ(empty.status, 2);
        EXPECT_NE(empty.err.find(told), std::string::npos) << empty.err;
        EXPECT_TRUE(empty.out.empty()) << empty.out;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "map.npy"));
}

// The lab's counts are decimal and a count beyond its range is refused, with the range.
TEST(Record, TakesCountsInDecimalAndRefusesOnesOutOfRange) {
    Directory dir;
    const auto octalLooking = runPendulum(dir.path(), {"record", "--passes", "010"});
    EXPECT_EQ(octalLooking.status, 0) << octalLooking.err;
    EXPECT_EQ(std::count(octalLooking.out.begin(), octalLooking.out.end(), '\n'), 11) << "a header and 10 rows";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"0x10", "--passes: \"0x10\" is not a whole number in decimal digits"},
        {"99999999999999999999", "--passes: \"99999999999999999999\" is out of range: 1 to 9223372036854775807"},
        {"0", "--passes: \"0\" is out of range: 1 to 9223372036854775807"},
    };
    for (const auto& [given, told] : refused) {
        SCOPED_TRACE(given);
        const auto run = runPendulum(dir.path(), {"record", "--passes", given});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(told), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

} // namespace

// One set of the lab's options read twice gives what fresh options give the second command
// line: nothing the first one set stays.
TEST(Record, OptionsReadAgainStartFromTheirDefaults) {
    Directory dir;
    const auto parseAndRun = [](CLI::App& app, lab::LabCommands& commands,
                                std::vector<std::string> words) {
        app.clear();
        commands.restoreDefaults();
        words.insert(words.begin(), "pendulum");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        app.parse(static_cast<int>(argv.size()), argv.data());
        return commands.run();
    };
    const std::string second = (dir.path() / "second.csv").string();
    const std::string fresh = (dir.path() / "fresh.csv").string();
    CLI::App app;
    lab::LabCommands commands(app);
    EXPECT_EQ(parseAndRun(app, commands,
                          {"record", "--passes", "4", "--every", "2", "--theta1", "1", "--step",
                           "0.01", "--mass-ratio", "3", "-o", (dir.path() / "first.csv").string()}),
              0);
    EXPECT_EQ(parseAndRun(app, commands, {"record", "--passes", "4", "-o", second}), 0);
    CLI::App freshApp;
    lab::LabCommands freshCommands(freshApp);
    EXPECT_EQ(parseAndRun(freshApp, freshCommands, {"record", "--passes", "4", "-o", fresh}), 0);
    EXPECT_EQ(fileText(second), fileText(fresh));
    EXPECT_NE(fileText(second), fileText(dir.path() / "first.csv"));
}
