// End-to-end scenarios: every folder under tests/scenarios is one run of the real program
// through the headless host.
//
//   script      the key script, passed as --headless --script <absolute path>
//   args        optional: one line of extra command-line arguments
//   video.dat   optional: copied into the run's fresh working directory first
//   expected/   every file in it must be produced byte for byte by the run (in its working
//               directory), except `exit`, which holds the expected exit status (default 0)
//
// On a mismatch the produced file is written next to the expected one as <f>.actual.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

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

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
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

// Runs the program with `arguments` in `workingDirectory`; its standard output and error
// go to files beside that directory.
RunResult runProgram(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                     const fs::path& outputDirectory) {
    const fs::path outFile = outputDirectory / "stdout";
    const fs::path errFile = outputDirectory / "stderr";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PENDULUM_BINARY));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        execv(PENDULUM_BINARY, argv.data());
        _exit(127);
    }
    RunResult result;
    if (child < 0) {
        result.failure = "fork failed";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + runTimeLimit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            result.failure = "waitpid failed";
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            result.failure = "the program did not end within the time limit";
            result.standardError = readFile(errFile);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.standardError = readFile(errFile);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
        if (result.exitStatus == 127)
            result.failure = "could not start " PENDULUM_BINARY;
    } else if (WIFSIGNALED(status)) {
        result.failure = "the program was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

class Scenario : public testing::TestWithParam<std::string> {};

TEST_P(Scenario, ProducesTheExpectedFiles) {
    const fs::path folder = scenarioRoot / GetParam();
    const fs::path expectedFolder = folder / "expected";

    std::string pattern = (fs::temp_directory_path() / "pendulum-scenario-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path work = root / "run";
    fs::create_directory(work);
    if (fs::exists(folder / "video.dat"))
        fs::copy_file(folder / "video.dat", work / "video.dat");

    std::vector<std::string> arguments = {"--headless", "--script",
                                          fs::absolute(folder / "script").string()};
    if (fs::exists(folder / "args")) {
        for (auto& word : splitWords(readFile(folder / "args")))
            arguments.push_back(word);
    }

    const RunResult result = runProgram(arguments, work, root);
    ASSERT_TRUE(result.failure.empty()) << result.failure << "\nstandard error:\n"
                                        << result.standardError;

    int expectedStatus = 0;
    if (fs::exists(expectedFolder / "exit"))
        expectedStatus = std::stoi(readFile(expectedFolder / "exit"));
    EXPECT_EQ(result.exitStatus, expectedStatus) << "standard error:\n" << result.standardError;

    std::vector<fs::path> expectedFiles;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(expectedFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "exit" || entry.path().extension() == ".actual")
            continue;
        expectedFiles.push_back(entry.path());
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    for (const auto& expectedFile : expectedFiles) {
        const fs::path name = expectedFile.filename();
        fs::path actualCopy = expectedFile;
        actualCopy += ".actual";
        if (!fs::exists(work / name)) {
            ADD_FAILURE() << name << " was not produced\nstandard error:\n" << result.standardError;
            continue;
        }
        const std::string expected = readFile(expectedFile);
        const std::string actual = readFile(work / name);
        if (expected == actual) {
            fs::remove(actualCopy, ec);
            continue;
        }
        writeFile(actualCopy, actual);
        ADD_FAILURE() << name << " differs from " << expectedFile << "; the produced file is "
                      << actualCopy << "\n"
                      << differenceHint(expected, actual);
    }
    fs::remove_all(root, ec);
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
