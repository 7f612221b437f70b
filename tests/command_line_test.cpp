// The command line of the real program: help, version, the exit status of a bad command
// line or a bad key script, and a headless run end to end.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;
using pendulum::testing_support::ChildProcess;
using pendulum::testing_support::endOfRun;
using pendulum::testing_support::eventually;
using pendulum::testing_support::fileText;
using pendulum::testing_support::pendulumStart;
using pendulum::testing_support::ProgramStart;

// Declared afresh in a test, or in a loop round, where files are written, so that a video.dat or
// script left by one run cannot steer the next.
struct TempDirectory : pendulum::testing_support::TemporaryDirectory {
    TempDirectory() : TemporaryDirectory("pendulum-cli") {}
};

using ProgramRun = pendulum::testing_support::ProcessRun;

// How the program is started in `dir` (program_process.hpp), with SDL_VIDEODRIVER set to
// `videoDriver` (unset when empty) and no display.
ProgramStart programStart(const fs::path& dir, const std::vector<std::string>& arguments,
                          const std::string& input, const std::string& videoDriver) {
    ProgramStart start = pendulumStart(dir, arguments, input);
    // This replaces the whole list, so it has to come before the branch below that may append
    // SDL_VIDEODRIVER to it.
    start.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    if (videoDriver.empty()) {
        // Clearing drops what pendulumStart may have set, and the unset entry keeps a driver named
        // in the tester's own environment from reaching the program.
        start.environment.clear();
        start.unsetEnvironment.emplace_back("SDL_VIDEODRIVER");
    } else {
        // The assignment leaves exactly one variable, so a test that needs more must append them
        // after this function returns.
        start.environment = {{"SDL_VIDEODRIVER", videoDriver}};
    }
    return start;
}

// Runs the program in `dir` with `arguments` to its end (see programStart).
ProgramRun runProgram(const fs::path& dir, const std::vector<std::string>& arguments,
                      const std::string& input = "", const std::string& videoDriver = "offscreen") {
    // The start is kept in a name because it is needed twice: to launch the child, and by endOfRun
    // to collect the result.
    const ProgramStart start = programStart(dir, arguments, input, videoDriver);
    ChildProcess child(start);
    return endOfRun(child, start);
}

// An empty part is found in every text, so a case that expects silence must compare with ""
// instead.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CommandLine, HelpAndVersionEndNormally) {
    TempDirectory dir;
    const ProgramRun help = runProgram(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--adapter", "--host", "--glyphs", "--colors", "--headless", "--script", "--version"})
        EXPECT_TRUE(contains(help.out, option)) << option << " missing from\n" << help.out;

    const ProgramRun version = runProgram(dir.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match must cover the whole output, so "pendulum 1.2.3\n" passes, while a second line
    // or a missing line end fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("pendulum [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
}

// Writes to /dev/full fail with "no space left", often only when buffered text is flushed, so
// status 1 shows that the program notices even a late failure.
TEST(CommandLine, HelpAndVersionReportAStandardOutputThatCannotBeWritten) {
    TempDirectory dir;
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"record", "--help"}}) {
        SCOPED_TRACE(arguments.front());
        ProgramStart start = pendulumStart(dir.path(), arguments);
        start.output = "/dev/full";
        ChildProcess child(start);
        // The exit status is taken directly and only the error file is read back, because reading
        // /dev/full yields zero bytes without end.
        EXPECT_EQ(child.exitStatusWithin(std::chrono::seconds(60)), 1);
        EXPECT_EQ(fileText(start.error), "pendulum: cannot write to standard output\n");
    }
}

// Status 2 stands for a command line that cannot be accepted. The tests of a run that fails later
// expect 1, so the two must stay distinct.
TEST(CommandLine, RefusesABadCommandLineWithStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string told; // a part of what the program says on standard error
    };
    // Each case names the word the user has to look at: the unknown option or value, the option
    // that lacks its value, or, for a lone --headless, the --script it needs. No run.keys exists
    // in the folder, yet that case must report the clash with --headless and not just the
    // unreadable file.
    const std::vector<Case> cases = {
        {{"--bogus"}, "--bogus"},
        {{"--adapter", "mda"}, "mda"},
        {{"--adapter"}, "--adapter"},
        {{"--headless"}, "--script"},
        {{"--script", "missing.keys"}, "missing.keys"},
        {{"--headless", "--script", "missing.keys"}, "missing.keys"},
        {{"stray"}, "stray"},
        {{"--host", "tty"}, "tty"},
        {{"--host", "terminal", "--headless", "--script", "run.keys"}, "--headless"},
        {{"--host", "window", "--glyphs", "half"}, "--glyphs"},
        {{"--colors", "88"}, "88"},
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

// A script that cannot be read is a bad command line, status 2, however it fails: missing,
// a folder, an I/O error, or endless (read in bounded memory, and refused at its limit).
TEST(CommandLine, RefusesAScriptThatCannotBeReadWithStatusTwo) {
    TempDirectory dir;
    fs::create_directory(dir.path() / "keys");
    struct Case {
        std::string script;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"missing.keys", "pendulum: cannot read the key script \"missing.keys\": No such file or directory\n"},
        {"keys", "pendulum: cannot read the key script \"keys\": Is a directory\n"},
        {"/proc/self/mem", "pendulum: cannot read the key script \"/proc/self/mem\": Input/output error\n"},
        {"/dev/zero", "pendulum: \"/dev/zero\": line 1: longer than 64 KiB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ProgramRun run = runProgram(dir.path(), {"--headless", "--script", c.script});
        EXPECT_EQ(run.status, 2);
        // The whole text is compared, so a second message or a changed system reason fails too.
        EXPECT_EQ(run.err, c.told);
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// The first "-" makes standard input the script, and the one after "state" sends the JSON to
// standard output. The 99 idle reads plus the read that meets "state" make a stepCount of 100.
TEST(CommandLine, RunsAScriptFromStandardInputAndEndsWhenItIsUsedUp) {
    TempDirectory dir;
    std::ofstream(dir.path() / "video.dat", std::ios::binary) << " 3             2.7 \r\n";
    const ProgramRun run = runProgram(dir.path(), {"--headless", "--script", "-"}, "idle 99\nstate -\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // The false turns exceptions off: text that is not JSON gives a discarded value, and the next
    // line can then show the output that was received.
    const auto state = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << run.out;
    EXPECT_EQ(state["RunControls"]["stepCount"], 100) << "the 100th key read writes the state";
    // Without this check, size() - 2 would wrap round for a shorter output and substr would throw.
    ASSERT_GE(run.out.size(), 2u);
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n") << "the JSON and one line end";
}

// The script itself is read without trouble and the failure comes while it runs, hence status 1
// and not the 2 of an unreadable script.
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
        SCOPED_TRACE(stopSignal);
        TempDirectory dir;
        std::ofstream(dir.path() / "video.dat", std::ios::binary) << " 3             2.7 \r\n";
        // The text dump at the first key read says the run has begun, its handlers set.
        const ProgramStart start = programStart(dir.path(), {"--headless", "--script", "-"},
                                                "text -\nidle 2000000000\n", "offscreen");
        ChildProcess child(start);
        // The wait also stops when the child has ended, so an early failure is reported at once
        // and not after a minute.
        ASSERT_TRUE(eventually([&] { return !fileText(start.output).empty() || !child.running(); },
                               std::chrono::minutes(1)))
            << "the run did not begin";
        // The wait may have been satisfied by a child that wrote its dump and then ended, so this
        // makes sure there is still a process to signal.
        ASSERT_TRUE(child.running()) << "the run ended by itself: " << fileText(start.error);
        child.signal(stopSignal);
        const ProgramRun run = endOfRun(child, start);
        // A process killed by the signal's default action would not exit with 0, so this shows
        // that the program caught it and wound up by itself.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, TheWindowSaysWhichRendererItDrawsWithWhenVerbose) {
    struct Case {
        const char* renderer; // PENDULUM_RENDERER
        bool verbose;
        int status;
        std::string told; // standard error; "" for nothing
    };
    // An empty PENDULUM_RENDERER is accepted like a valid choice, but the name is case-sensitive.
    // A refused value is reported even without --verbose, with its escape byte shown as "?" so
    // that it cannot control the terminal.
    const std::vector<Case> cases = {
        {"software", true, 0, "pendulum: window renderer: SDL software; asked for by PENDULUM_RENDERER\n"},
        {"software", false, 0, ""},
        {"", true, 0, "pendulum: window renderer: "},
        {"accelerated", true, 0, "pendulum: window renderer: "},
        {"Software", true, 1, "PENDULUM_RENDERER may be software or accelerated, not \"Software\""},
        {"x\x1b[2J", false, 1, "not \"x?[2J\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        TempDirectory dir;
        std::ofstream(dir.path() / "video.dat", std::ios::binary) << " 3             2.7 \r\n";
        std::vector<std::string> arguments = {"--script", "-"};
        if (c.verbose) arguments.push_back("--verbose");
        ProgramStart start = programStart(dir.path(), arguments, "idle 3\nstate -\nkey E\n", "offscreen");
        // Appended only now, because programStart assigns the whole environment list.
        start.environment.emplace_back("PENDULUM_RENDERER", c.renderer);
        // The offscreen driver's GL libraries keep memory until the process ends; in a
        // sanitized build the leak check would count that against the program.
        start.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        ChildProcess child(start);
        const ProgramRun run = endOfRun(child, start);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Silence needs its own comparison, since contains would accept any text for an empty
        // part.
        if (c.told.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(contains(run.err, c.told)) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        }
        // Only accepted values get as far as running the script. Its three idle reads and the read
        // that meets "state" give a stepCount of 4.
        if (c.status == 0) {
            const auto state = nlohmann::json::parse(run.out, nullptr, false);
            ASSERT_FALSE(state.is_discarded()) << run.out;
            EXPECT_EQ(state["RunControls"]["stepCount"], 4) << "the script drives the window";
        }
    }
}

// The unknown driver name makes SDL fail. Naming one at all matters: with the same empty arguments
// and no driver set, the next test expects the message about a missing display and terminal.
TEST(CommandLine, SaysHowToRunHeadlessWhenNoWindowCanBeOpened) {
    TempDirectory dir;
    const ProgramRun run = runProgram(dir.path(), {}, "", "no-such-video-driver");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "cannot open a window")) << run.err;
    EXPECT_TRUE(contains(run.err, "--headless --script")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line";
}

// Standard input and output are files here, and no display is named: no host can show
// the program, and it says so at once.
TEST(CommandLine, SaysWhyWhenNeitherADisplayNorATerminalIsThere) {
    struct Case {
        std::vector<std::string> arguments;
        std::string told;
    };
    // Cases with the same arguments check the two ends of one message, its start and its closing
    // advice, and leave the reason between them open.
    const std::vector<Case> cases = {
        {{}, "pendulum: no display and no terminal: "},
        {{}, "; to run without either: pendulum --headless --script FILE\n"},
        {{"--glyphs", "half"}, "no display and no terminal: "},
        {{"--host", "window"}, "pendulum: cannot open a window ("},
        {{"--host", "window"}, "; to run without it: pendulum --headless --script FILE\n"},
        {{"--host", "terminal"}, "pendulum: no terminal (standard input and output are not both terminals)"},
    };
    TempDirectory dir;
    for (const auto& c : cases) {
        // back() must not be called on an empty list. The last argument is shown because "window"
        // and "terminal" tell the --host cases apart, where the first would not.
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments.back());
        // The empty last argument makes programStart unset SDL_VIDEODRIVER, so no offscreen driver
        // can stand in for the display.
        const ProgramRun run = runProgram(dir.path(), c.arguments, "", "");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, c.told)) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
