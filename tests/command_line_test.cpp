// The command line of the real program: help, version, the exit status of a bad command
// line or a bad key script, and a headless run end to end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;

struct TempDirectory : pendulum::testing_support::TemporaryDirectory {
    TempDirectory() : TemporaryDirectory("pendulum-cli") {}
};

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `dir` with `arguments`, `input` on standard input and
// SDL_VIDEODRIVER set to `videoDriver`; sends it `stopSignal` after a moment when given.
ProgramRun runProgram(const fs::path& dir, const std::vector<std::string>& arguments,
               const std::string& input = "", const std::string& videoDriver = "offscreen",
               int stopSignal = 0) {
    const fs::path inFile = dir / ".stdin";
    const fs::path outFile = dir / ".stdout";
    const fs::path errFile = dir / ".stderr";
    std::ofstream(inFile, std::ios::binary) << input;

    std::vector<char*> argv{const_cast<char*>(PENDULUM_BINARY)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open(inFile.c_str(), O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("SDL_VIDEODRIVER", videoDriver.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execv(PENDULUM_BINARY, argv.data());
        _exit(127);
    }
    if (child > 0 && stopSignal != 0) {
        usleep(300 * 1000);
        kill(child, stopSignal);
    }
    ProgramRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CommandLine, HelpAndVersionEndNormally) {
    TempDirectory dir;
    const ProgramRun help = runProgram(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--adapter", "--headless", "--script", "--version"})
        EXPECT_TRUE(contains(help.out, option)) << option << " missing from\n" << help.out;

    const ProgramRun version = runProgram(dir.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("pendulum [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
}

TEST(CommandLine, RefusesABadCommandLineWithStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string told; // a part of what the program says on standard error
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "--bogus"},
        {{"--adapter", "mda"}, "mda"},
        {{"--adapter"}, "--adapter"},
        {{"--headless"}, "--script"},
        {{"--script", "missing.keys"}, "missing.keys"},
        {{"--headless", "--script", "missing.keys"}, "missing.keys"},
        {{"stray"}, "stray"},
    };
    TempDirectory dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = runProgram(dir.path(), c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, c.told)) << run.err;
    }
}

TEST(CommandLine, RefusesAMalformedScriptNamingItsLine) {
    TempDirectory dir;
    std::ofstream(dir.path() / "bad.keys") << "# a script\nidle 5\n\nkey Return\n";
    const ProgramRun run = runProgram(dir.path(), {"--headless", "--script", "bad.keys"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "bad.keys")) << run.err;
    EXPECT_TRUE(contains(run.err, "line 4")) << run.err;
    EXPECT_TRUE(contains(run.err, "Return")) << run.err;
}

TEST(CommandLine, RunsAScriptFromStandardInputAndEndsWhenItIsUsedUp) {
    TempDirectory dir;
    std::ofstream(dir.path() / "video.dat", std::ios::binary) << " 3             2.7 \r\n";
    const ProgramRun run = runProgram(dir.path(), {"--headless", "--script", "-"}, "idle 99\nstate -\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto state = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << run.out;
    EXPECT_EQ(state["RunControls"]["stepCount"], 100) << "the 100th key read writes the state";
    ASSERT_GE(run.out.size(), 2u);
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n") << "the JSON and one line end";
}

TEST(CommandLine, EndsWithStatusOneWhenAScriptOutputCannotBeWritten) {
    TempDirectory dir;
    std::ofstream(dir.path() / "video.dat", std::ios::binary) << " 3             2.7 \r\n";
    const ProgramRun run =
        runProgram(dir.path(), {"--headless", "--script", "-"}, "text no-such-folder/grid.txt\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "no-such-folder/grid.txt")) << run.err;
}

TEST(CommandLine, EndsAHeadlessRunCleanlyOnInterruptOrTerminate) {
    for (const int stopSignal : {SIGINT, SIGTERM}) {
        TempDirectory dir;
        std::ofstream(dir.path() / "video.dat", std::ios::binary) << " 3             2.7 \r\n";
        const ProgramRun run = runProgram(dir.path(), {"--headless", "--script", "-"},
                                          "idle 2000000000\n", "offscreen", stopSignal);
        EXPECT_EQ(run.status, 0) << "signal " << stopSignal << ": " << run.err;
    }
}

TEST(CommandLine, SaysHowToRunHeadlessWhenNoWindowCanBeOpened) {
    TempDirectory dir;
    const ProgramRun run = runProgram(dir.path(), {}, "", "no-such-video-driver");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "cannot open a window")) << run.err;
    EXPECT_TRUE(contains(run.err, "--headless --script")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line";
}

} // namespace
