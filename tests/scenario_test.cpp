// End-to-end scenarios: every folder under tests/scenarios is one run of the real program
// through the headless host.
//
//   script      the key script, passed as --headless --script <absolute path>
//   args        optional: one line of extra command-line arguments
//   video.dat   optional: copied into the run's fresh working directory first
//   expected/   every file in it must be produced byte for byte by the run (in its working
//               directory), and nothing else may be, except:
//                 exit     the expected exit status (default 0)
//                 stderr   the expected standard error (default: nothing)
//               A scenario must expect at least one file.
//
// On a mismatch the produced file is written next to the expected one as <f>.actual.
//
// PENDULUM_SCENARIO_PROGRAM, when set, runs another build of the program instead: its words
// (an absolute path first, for example "/usr/bin/node --no-experimental-fetch
// /…/pendulum_node.js") come before the arguments, and a mismatch is written as
// <f>.<name of the last word, without extension>.actual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"

namespace fs = std::filesystem;
using pendulum::testing_support::fileText;
using pendulum::testing_support::writeFile;

namespace {

const fs::path scenarioRoot = fs::path(PENDULUM_TEST_DATA) / "scenarios";
constexpr auto runTimeLimit = std::chrono::seconds(120);

std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(scenarioRoot, ec)) {
        if (entry.is_directory() && fs::exists(entry.path() / "script"))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Where two texts first differ, for the failure message.
std::string differenceHint(const std::string& expected, const std::string& actual) {
    const auto e = splitLines(expected);
    const auto a = splitLines(actual);
    const std::size_t common = std::min(e.size(), a.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (e[i] != a[i]) {
            std::size_t column = 0;
            while (column < e[i].size() && column < a[i].size() && e[i][column] == a[i][column])
                ++column;
            return "first difference in line " + std::to_string(i + 1) + ", byte " +
                   std::to_string(column + 1) + ":\n  expected: |" + e[i] + "|\n  actual:   |" +
                   a[i] + "|";
        }
    }
    if (e.size() != a.size())
        return "expected " + std::to_string(e.size()) + " lines, got " + std::to_string(a.size());
    return "the texts differ in line ends or trailing bytes (" + std::to_string(expected.size()) +
           " bytes expected, " + std::to_string(actual.size()) + " produced)";
}

struct RunResult {
    int exitStatus = -1; // -1 when the program did not exit normally
    std::string failure; // why it did not, if so
    std::string standardError;
};

// The program run: the native binary, or the words of PENDULUM_SCENARIO_PROGRAM.
std::vector<std::string> programWords() {
    const char* other = std::getenv("PENDULUM_SCENARIO_PROGRAM");
    if (other == nullptr || *other == '\0')
        return {PENDULUM_BINARY};
    return splitWords(other);
}

// How a produced file that differs is named: <f>.actual for the native binary.
std::string actualSuffix() {
    const auto words = programWords();
    if (words.size() == 1 && words[0] == PENDULUM_BINARY)
        return ".actual";
    return "." + fs::path(words.back()).stem().string() + ".actual";
}

// Runs the program with `arguments` in `workingDirectory`; its standard output and error
// go to files beside that directory.
RunResult runProgram(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                     const fs::path& outputDirectory) {
    pendulum::testing_support::ProgramStart start;
    start.arguments = programWords();
    start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
    start.directory = workingDirectory;
    start.output = outputDirectory / "stdout";
    start.error = outputDirectory / "stderr";
    start.environment = {{"SDL_VIDEODRIVER", "offscreen"}};

    RunResult result;
    pendulum::testing_support::ChildProcess child(start);
    const std::optional<pendulum::testing_support::ChildEnd> end = child.endWithin(runTimeLimit);
    result.standardError = fileText(start.error);
    if (!end) {
        result.failure = "the program did not end within the time limit";
    } else if (end->exited) {
        result.exitStatus = end->code;
        if (result.exitStatus == 127)
            result.failure = "could not start " + start.arguments[0];
    } else {
        result.failure = "the program was killed by signal " + std::to_string(end->code);
    }
    return result;
}

// What is wrong with one run of the scenario in `folder`; nothing when the run produced
// what the scenario expects. A differing file is written next to the expected one.
std::vector<std::string> problemsOf(const fs::path& folder) {
    const fs::path expectedFolder = folder / "expected";
    std::vector<std::string> problems;

    // A scenario that expects nothing would pass whatever the program did.
    std::vector<fs::path> expectedFiles;
    bool statusPinned = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(expectedFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() == ".actual")
            continue;
        if (name == "exit")
            statusPinned = true;
        else
            expectedFiles.push_back(entry.path());
    }
    if (expectedFiles.empty() && !statusPinned) {
        problems.push_back(expectedFolder.string() + " holds no expected file");
        return problems;
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());

    const pendulum::testing_support::TemporaryDirectory temporary("pendulum-scenario");
    const fs::path& root = temporary.path();
    const fs::path work = root / "run";
    fs::create_directory(work);
    const bool bringsVideoFile = fs::exists(folder / "video.dat");
    if (bringsVideoFile)
        fs::copy_file(folder / "video.dat", work / "video.dat");

    std::vector<std::string> arguments = {"--headless", "--script",
                                          fs::absolute(folder / "script").string()};
    if (fs::exists(folder / "args")) {
        for (auto& word : splitWords(fileText(folder / "args")))
            arguments.push_back(word);
    }

    const RunResult result = runProgram(arguments, work, root);
    if (!result.failure.empty()) {
        problems.push_back(result.failure + "\nstandard error:\n" + result.standardError);
        return problems;
    }

    int expectedStatus = 0;
    if (statusPinned)
        expectedStatus = std::stoi(fileText(expectedFolder / "exit"));
    if (result.exitStatus != expectedStatus)
        problems.push_back("exit status " + std::to_string(result.exitStatus) + ", expected " +
                           std::to_string(expectedStatus) + "\nstandard error:\n" +
                           result.standardError);

    // Standard error is empty unless the scenario pins what it holds.
    const fs::path expectedErrors = expectedFolder / "stderr";
    const std::string errors = fs::exists(expectedErrors) ? fileText(expectedErrors) : "";
    const fs::path actualErrors = expectedFolder / ("stderr" + actualSuffix());
    if (result.standardError == errors) {
        fs::remove(actualErrors, ec);
    } else {
        writeFile(actualErrors, result.standardError);
        problems.push_back("standard error differs from " +
                           (fs::exists(expectedErrors) ? expectedErrors.string()
                                                       : std::string("the empty text")) +
                           "; it is in " + actualErrors.string() + "\n" +
                           differenceHint(errors, result.standardError));
    }

    std::vector<std::string> compared = {"stderr"};
    for (const auto& expectedFile : expectedFiles) {
        const fs::path name = expectedFile.filename();
        compared.push_back(name.string());
        if (name == "stderr")
            continue;
        fs::path actualCopy = expectedFile;
        actualCopy += actualSuffix();
        if (!fs::exists(work / name)) {
            problems.push_back(name.string() + " was not produced\nstandard error:\n" +
                               result.standardError);
            continue;
        }
        const std::string expected = fileText(expectedFile);
        const std::string actual = fileText(work / name);
        if (expected == actual) {
            fs::remove(actualCopy, ec);
            continue;
        }
        writeFile(actualCopy, actual);
        problems.push_back(name.string() + " differs from " + expectedFile.string() +
                           "; the produced file is " + actualCopy.string() + "\n" +
                           differenceHint(expected, actual));
    }

    // Nothing else may appear: a script line that should never run writes a file that no
    // scenario expects. A video.dat the scenario brought stays as it was unless expected.
    for (const auto& entry : fs::directory_iterator(work, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::find(compared.begin(), compared.end(), name) != compared.end())
            continue;
        if (name == "video.dat" && bringsVideoFile &&
            fileText(entry.path()) == fileText(folder / "video.dat"))
            continue;
        problems.push_back(name + " was produced but is not expected");
    }
    return problems;
}

class Scenario : public testing::TestWithParam<std::string> {};

TEST_P(Scenario, ProducesTheExpectedFiles) {
    for (const std::string& problem : problemsOf(scenarioRoot / GetParam()))
        ADD_FAILURE() << problem;
}

// The runner itself: a scenario passes only when it pins something and the run matches
// all of it, standard error included.
TEST(ScenarioRunner, FailsAScenarioThatExpectsNothingOrGetsMoreThanItExpects) {
    const std::string badVideoFile = " 5             2.7 \r\n"; // an adapter code out of range
    const std::string report = "pendulum: Unrecoverable error = 39 (CASE ELSE expected); the settings file "
                               "\"video.dat\" cannot be used: delete it to choose the display adapter again\n";
    const struct {
        const char* what;
        std::string script;
        std::string videoFile;
        std::vector<std::pair<std::string, std::string>> expected; // no folder when empty
        bool emptyFolder;
        std::string problem; // "" when the scenario passes
    } cases[] = {
        {"no expected folder", "idle 1\n", "", {}, false, "holds no expected file"},
        {"an empty expected folder", "idle 1\n", "", {}, true, "holds no expected file"},
        {"standard error not pinned", "idle 1\n", badVideoFile, {{"exit", "1"}}, false,
         "standard error differs"},
        {"standard error pinned", "idle 1\n", badVideoFile, {{"exit", "1"}, {"stderr", report}},
         false, ""},
        {"standard error pinned wrongly", "idle 1\n", badVideoFile,
         {{"exit", "1"}, {"stderr", "pendulum: something else\n"}}, false,
         "standard error differs"},
        {"a file nobody expects", "idle 1\ntext surprise.txt\n", "", {{"exit", "0"}}, false,
         "surprise.txt was produced but is not expected"},
        {"an expected file not written", "idle 1\n", "", {{"never.txt", "x"}}, false,
         "never.txt was not produced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pendulum::testing_support::TemporaryDirectory folder("pendulum-scenario-runner");
        folder.write("script", c.script);
        if (!c.videoFile.empty())
            folder.write("video.dat", c.videoFile);
        if (!c.expected.empty() || c.emptyFolder)
            fs::create_directory(folder.path() / "expected");
        for (const auto& [name, content] : c.expected)
            folder.write("expected/" + name, content);
        const std::vector<std::string> problems = problemsOf(folder.path());
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems.front().find(c.problem), std::string::npos) << problems.front();
        }
    }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Folders, Scenario, testing::ValuesIn(scenarioNames()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Scenario);

} // namespace
