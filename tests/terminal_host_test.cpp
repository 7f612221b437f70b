// The real program in a real terminal (a tmux pane): the main screen's texts in their
// cells, the pendulum swinging in colour, the commands with typed answers, and the
// terminal given back as it was after every way the program ends. Skipped where tmux is
// missing.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"
#include "support/terminal_emulator.hpp"
#include "support/terminal_stand_in.hpp"
#include "support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pendulum::testing_support::ChildProcess;
using pendulum::testing_support::onPath;
using pendulum::testing_support::eventually;
using pendulum::testing_support::fileText;
using pendulum::testing_support::TemporaryDirectory;
using pendulum::testing_support::TerminalColour;
using pendulum::testing_support::TerminalEmulator;
using pendulum::testing_support::TerminalStandIn;
using pendulum::testing_support::TmuxSession;

constexpr const char* vgaSettings = " 3             1 \n";
constexpr const char* mainScreenPrompt = "--  Press 'H' for Help Menu  --";
constexpr const char* shellMarker = "the shell before the pendulum";

// One run of the program in a pane of its own. The pane's shell notes the terminal's
// settings before and after, the program's process id and its exit status, and stays on
// afterwards so the terminal can be looked at.
class TerminalRun {
public:
    // `settings` is video.dat, `script` run.keys (each written when not empty).
    TerminalRun(const std::string& settings, const std::string& arguments, int columns = 100, int rows = 32,
                const std::string& environment = "COLORTERM=truecolor", const std::string& script = "")
        : columns_(columns), rows_(rows) {
        if (!settings.empty()) directory_.write("video.dat", settings);
        if (!script.empty()) directory_.write("run.keys", script);
        const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER LC_ALL=C.UTF-8 " +
                                    environment + " " + PENDULUM_BINARY + " " + arguments;
        const std::string command = "stty -g > stty.before; echo '" + std::string(shellMarker) +
                                    "'; sh -c 'echo $$ > pid; exec " + program +
                                    "'; echo $? > status.part; stty -g > stty.after; mv status.part status; exec sleep 600";
        session_.emplace(directory_.path().string(), columns, rows, command);
    }

    const TmuxSession& tmux() const { return *session_; }
    fs::path file(const std::string& name) const { return directory_.path() / name; }

    bool showsText(const std::string& text) const {
        return eventually([&] { return tmux().text().find(text) != std::string::npos; });
    }
    TerminalEmulator screen() const {
        TerminalEmulator terminal(columns_, rows_);
        terminal.feed(tmux().capture(), true);
        return terminal;
    }
    pid_t programId() const {
        EXPECT_TRUE(eventually([&] { return !fileText(file("pid")).empty(); }));
        return pid_t(std::stoi(fileText(file("pid"))));
    }
    // The exit status once the program ended; -1 if it did not.
    int exitStatus() const {
        if (!eventually([&] { return fs::exists(file("status")); })) return -1;
        return std::stoi(fileText(file("status")));
    }
    // The terminal after the end: settings, normal screen and cursor as before the start.
    void expectTerminalGivenBack() const {
        EXPECT_EQ(fileText(file("stty.after")), fileText(file("stty.before")));
        EXPECT_EQ(tmux().pane("alternate_on"), "0");
        EXPECT_EQ(tmux().pane("cursor_flag"), "1");
        EXPECT_NE(tmux().text().find(shellMarker), std::string::npos) << tmux().text();
    }

private:
    int columns_;
    int rows_;
    TemporaryDirectory directory_{"pendulum-terminal"};
    std::optional<TmuxSession> session_;
};

class TerminalHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("tmux")) GTEST_SKIP() << "needs tmux";
    }
};

// The main screen's texts, from the headless host's dump, in the cells of the grid,
// which a 100 x 32 terminal shows from column 11 and row 2.
TEST_F(TerminalHost, MainScreenTextsSitInTheirCellsAndThePendulumSwingsInColour) {
    TerminalRun run(vgaSettings, "");
    ASSERT_TRUE(run.showsText(mainScreenPrompt)) << run.tmux().text();
    const TerminalEmulator first = run.screen();
    std::ifstream expected(fs::path(PENDULUM_TEST_DATA) / "scenarios/main_layout_vga/expected/screen.txt");
    std::string line;
    for (int row = 0; std::getline(expected, line); ++row)
        for (int column = 0; column < int(line.size()); ++column) {
            if (line[std::size_t(column)] == ' ') continue;
            EXPECT_EQ(first.cell(1 + row, 10 + column).glyph, char32_t(line[std::size_t(column)]))
                << "row " << row + 1 << " column " << column + 1 << ": " << first.rowText(1 + row);
        }
    const auto title = first.cell(1, 10);
    EXPECT_EQ(title.ink, (TerminalColour{TerminalColour::Kind::rgb, 0xFFFFFF})) << "24-bit colour, as COLORTERM says";

    // The pendulums: coloured block glyphs left of the plot, different a moment later.
    auto pendulumCells = [](const TerminalEmulator& terminal) {
        std::set<std::tuple<int, int, char32_t, int>> cells;
        for (int row = 3; row < 28; ++row)
            for (int column = 10; column < 10 + 64; ++column) {
                const auto& cell = terminal.cell(row, column);
                if (cell.glyph != U' ' && cell.ink.kind == TerminalColour::Kind::rgb && cell.ink.value != 0xFFFFFF)
                    cells.insert({row, column, cell.glyph, cell.ink.value});
            }
        return cells;
    };
    const auto before = pendulumCells(first);
    EXPECT_GE(before.size(), 5u);
    EXPECT_TRUE(eventually([&] { return pendulumCells(run.screen()) != before; }));

    run.tmux().keys({"E"});
    EXPECT_EQ(run.exitStatus(), 0);
    run.expectTerminalGivenBack();
}

// A key script first, then the person's keys: the help screen the script's dump shows is
// the one in the terminal's cells, character for character.
TEST_F(TerminalHost, AKeyScriptPlaysFirstAndItsDumpIsWhatTheTerminalShows) {
    TerminalRun run(vgaSettings, "--host terminal --script run.keys", 100, 32, "COLORTERM=truecolor",
                    "idle 5\nkey H\nidle 3\ntext help.txt\n");
    ASSERT_TRUE(run.showsText("H  --  display this menu"));
    ASSERT_TRUE(eventually([&] { return fs::exists(run.file("help.txt")); }));
    const TerminalEmulator shown = run.screen();
    std::ifstream dump(run.file("help.txt"));
    std::string line;
    int rows = 0;
    for (; std::getline(dump, line); ++rows)
        EXPECT_EQ(shown.rowText(1 + rows, 10, 80), line) << "row " << rows + 1;
    EXPECT_EQ(rows, 30);

    run.tmux().keys({"Space"});
    ASSERT_TRUE(run.showsText(mainScreenPrompt)) << "the person's keys take over";
    run.tmux().keys({"E"});
    EXPECT_EQ(run.exitStatus(), 0);
    run.expectTerminalGivenBack();
}

TEST_F(TerminalHost, HelpPauseEnergyAndNewParametersAnswerTheirKeys) {
    TerminalRun run(vgaSettings, "--host terminal");
    ASSERT_TRUE(run.showsText(mainScreenPrompt));

    run.tmux().keys({"h"});
    ASSERT_TRUE(run.showsText("H  --  display this menu"));
    run.tmux().keys({"Space"});
    ASSERT_TRUE(run.showsText(mainScreenPrompt));

    run.tmux().keys({"P"});
    ASSERT_TRUE(run.showsText("--  Press any key to continue  --"));
    run.tmux().keys({"x"});
    ASSERT_TRUE(run.showsText(mainScreenPrompt));

    run.tmux().keys({"T"});
    ASSERT_TRUE(run.showsText("energy change"));
    run.tmux().keys({"Enter"});
    ASSERT_TRUE(eventually([&] { return run.tmux().text().find("energy change") == std::string::npos; }));

    run.tmux().keys({"N"});
    ASSERT_TRUE(run.showsText("Ratio of length 2 to length 1 ="));
    run.tmux().type("3");
    run.tmux().keys({"Enter"});
    run.tmux().type(".25");
    run.tmux().keys({"Enter"});
    run.tmux().type("5");
    run.tmux().keys({"Enter"});
    ASSERT_TRUE(run.showsText("other initial velocity to be 5.01"));
    run.tmux().keys({"Enter"});
    run.tmux().type(".01");
    run.tmux().keys({"Enter"});
    ASSERT_TRUE(run.showsText("integration stepsize = .01"));
    ASSERT_TRUE(run.showsText(mainScreenPrompt));

    run.tmux().keys({"e"});
    EXPECT_EQ(run.exitStatus(), 0);
    run.expectTerminalGivenBack();
}

// The default size of most terminals, 80 x 24, and 80 x 25, for every adapter: the rows
// that hold text keep a row each, so the main screen, help, the pause line, the energy
// report and the parameter screen with typed answers can all be read and answered.
TEST_F(TerminalHost, EveryAdapterRunsIn80By24And80By25) {
    struct Case {
        const char* adapter;
        const char* settings;
        int rows;
    };
    const Case cases[] = {
        {"vga", " 3             1 \n", 24}, {"vga", " 3             1 \n", 25},
        {"ega", " 2             1 \n", 24}, {"ega", " 2             1 \n", 25},
        {"cga", " 1             1 \n", 24}, {"cga", " 1             1 \n", 25},
        {"hercules", " 4             1 \n", 24}, {"hercules", " 4             1 \n", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.adapter) + " at 80 x " + std::to_string(c.rows));
        TerminalRun run(c.settings, std::string("--host terminal --adapter ") + c.adapter, 80, c.rows);
        ASSERT_TRUE(run.showsText(mainScreenPrompt)) << run.tmux().text();
        const std::string main = run.tmux().text();
        for (const char* text : {"double pendulum", "integration stepsize = .02", "Separation", "0           max"})
            EXPECT_NE(main.find(text), std::string::npos) << text << " in\n" << main;

        run.tmux().keys({"h"});
        ASSERT_TRUE(run.showsText("H  --  display this menu")) << run.tmux().text();
        EXPECT_TRUE(run.showsText("E  --  exit from the simulation"));
        run.tmux().keys({"Space"});
        ASSERT_TRUE(run.showsText(mainScreenPrompt));

        run.tmux().keys({"P"});
        ASSERT_TRUE(run.showsText("--  Press any key to continue  --"));
        run.tmux().keys({"x"});
        ASSERT_TRUE(run.showsText(mainScreenPrompt));

        run.tmux().keys({"T"});
        ASSERT_TRUE(run.showsText("energy change")) << run.tmux().text();
        run.tmux().keys({"Enter"});
        ASSERT_TRUE(eventually([&] { return run.tmux().text().find("energy change") == std::string::npos; }));

        run.tmux().keys({"N"});
        ASSERT_TRUE(run.showsText("Ratio of length 2 to length 1 =")) << run.tmux().text();
        run.tmux().type("3");
        run.tmux().keys({"Enter"});
        run.tmux().type(".25");
        run.tmux().keys({"Enter"});
        run.tmux().type("5");
        run.tmux().keys({"Enter"});
        ASSERT_TRUE(run.showsText("other initial velocity to be 5.01")) << run.tmux().text();
        run.tmux().keys({"Enter"});
        run.tmux().type(".01");
        run.tmux().keys({"Enter"});
        ASSERT_TRUE(run.showsText("integration stepsize = .01")) << run.tmux().text();

        run.tmux().keys({"E"});
        EXPECT_EQ(run.exitStatus(), 0);
        run.expectTerminalGivenBack();
    }
}

// The first start at 80 x 24: the question of the adapter in the 25-row text screen and
// the ring of the aspect calibration can be seen and answered.
TEST_F(TerminalHost, TheFirstStartsQuestionsShowIn80By24) {
    TerminalRun run("", "--host terminal", 80, 24);
    ASSERT_TRUE(run.showsText("Graphics adapter =")) << run.tmux().text();
    EXPECT_TRUE(run.showsText("Press <ENTER> for VGA."));
    run.tmux().keys({"Enter"});
    ASSERT_TRUE(run.showsText("Use the + and - keys to control the x dimension.")) << run.tmux().text();
    run.tmux().keys({"Enter"});
    ASSERT_TRUE(run.showsText(mainScreenPrompt)) << run.tmux().text();
    run.tmux().keys({"E"});
    EXPECT_EQ(run.exitStatus(), 0);
}

// A key script's dumps to "-" wait while the program has the terminal and come after it is
// given back, on the normal screen.
TEST_F(TerminalHost, AScriptsDumpsToStandardOutputComeAfterTheTerminalIsGivenBack) {
    TerminalRun run(vgaSettings, "--host terminal --script run.keys", 100, 32, "COLORTERM=truecolor",
                    "idle 2\ntext -\n");
    ASSERT_TRUE(run.showsText(mainScreenPrompt));
    EXPECT_EQ(run.tmux().pane("alternate_on"), "1");
    // Keys typed while the script lasts are dropped: E until the program ends.
    EXPECT_TRUE(eventually([&] {
        run.tmux().keys({"E"});
        return fs::exists(run.file("status"));
    }));
    EXPECT_EQ(run.exitStatus(), 0);
    run.expectTerminalGivenBack();
    const std::string text = run.tmux().text();
    const std::size_t marker = text.find(shellMarker);
    const std::size_t dump = text.find("double pendulum                             integration stepsize = .02");
    EXPECT_NE(dump, std::string::npos) << text;
    EXPECT_LT(marker, dump) << "the dump on the normal screen, after the shell's line";
}

TEST_F(TerminalHost, TheTerminalComesBackAfterSigtermAndAfterCtrlCInAField) {
    {
        TerminalRun run(vgaSettings, "--host terminal");
        ASSERT_TRUE(run.showsText(mainScreenPrompt));
        ::kill(run.programId(), SIGTERM);
        EXPECT_EQ(run.exitStatus(), 0);
        run.expectTerminalGivenBack();
    }
    {
        TerminalRun run(vgaSettings, "--host terminal");
        ASSERT_TRUE(run.showsText(mainScreenPrompt));
        run.tmux().keys({"N"});
        ASSERT_TRUE(run.showsText("Ratio of length 2 to length 1 ="));
        run.tmux().keys({"C-c"});
        EXPECT_EQ(run.exitStatus(), 0);
        run.expectTerminalGivenBack();
    }
}

// Every signal that ends a program: the stop signals end it cleanly at its next key read;
// a crash gives the terminal back in its handler and then dies of the signal as before.
TEST_F(TerminalHost, TheTerminalComesBackAfterEverySignalThatEndsTheProgram) {
    struct Case {
        int signal;
        int status; // as the shell reports it
    };
    const Case cases[] = {
        {SIGINT, 0}, {SIGHUP, 0}, {SIGQUIT, 0}, {SIGSEGV, 128 + SIGSEGV}, {SIGABRT, 128 + SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TerminalRun run(vgaSettings, "--host terminal");
        ASSERT_TRUE(run.showsText(mainScreenPrompt));
        ::kill(run.programId(), c.signal);
        EXPECT_EQ(run.exitStatus(), c.status);
        run.expectTerminalGivenBack();
    }
}

// An error the set-up cannot handle ends the program: the last screen stays with the
// reason below it, cut to the terminal's width, until a key; then the whole reason goes to
// standard error on the normal screen.
TEST_F(TerminalHost, AnErrorKeepsTheLastScreenWithItsReasonUntilAKey) {
    TerminalRun run("", "--host terminal --adapter none");
    ASSERT_TRUE(run.showsText("Graphics adapter is either Hercules or not recognizable."));
    run.tmux().type("y");
    run.tmux().keys({"Enter"});
    ASSERT_TRUE(eventually([&] {
        const std::string lastRow = run.screen().rowText(31);
        return lastRow.rfind("pendulum: Unrecoverable error = 39 (CASE ELSE expected)", 0) == 0 &&
               lastRow.find("... (press a key)") != std::string::npos;
    })) << run.tmux().text();
    EXPECT_TRUE(run.showsText("Graphics adapter is either Hercules or not recognizable.")) << "the last screen stays";
    EXPECT_FALSE(fs::exists(run.file("status"))) << "the program waits for a key";

    run.tmux().keys({"Space"});
    EXPECT_EQ(run.exitStatus(), 1);
    run.expectTerminalGivenBack();
    const std::string text = run.tmux().text();
    EXPECT_NE(text.find("pendulum: Unrecoverable error = 39 (CASE ELSE expected) in the set-up error handler"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("of the Hercules adapter"), std::string::npos) << "the whole reason: " << text;
}

TEST_F(TerminalHost, ASmallTerminalSaysTheSizeNeededUntilItIsMadeLarger) {
    TerminalRun run(vgaSettings, "--host terminal --glyphs sextant --colors 256", 60, 20);
    ASSERT_TRUE(run.showsText("needs a terminal of 80 x 30 (this one is 60 x 20)"));
    run.tmux().resize(80, 30);
    ASSERT_TRUE(run.showsText(mainScreenPrompt)) << run.tmux().text();
    EXPECT_EQ(run.screen().cell(0, 0).glyph, U'd') << "the grid fills the terminal";
    EXPECT_EQ(run.screen().cell(0, 0).ink.kind, TerminalColour::Kind::indexed);
    run.tmux().keys({"E"});
    EXPECT_EQ(run.exitStatus(), 0);
}

// Too narrow for the grid: the screen cannot be seen, so its keys are not the program's;
// q, Esc and Ctrl+C end it, as a person would try.
TEST_F(TerminalHost, WhereTheScreenCannotBeSeenQEscAndCtrlCEndTheProgram) {
    for (const char* key : {"q", "Escape", "C-c"}) {
        SCOPED_TRACE(key);
        TerminalRun run(vgaSettings, "--host terminal", 60, 20);
        ASSERT_TRUE(run.showsText("needs a terminal of 80 x 30 (this one is 60 x 20)"));
        EXPECT_TRUE(run.showsText("make it larger, or press q to end the program"));
        run.tmux().keys({"N"}); // dropped, unseen
        run.tmux().keys({key});
        EXPECT_EQ(run.exitStatus(), 0);
        run.expectTerminalGivenBack();
    }
}

// A stop from outside, in an interactive shell with job control: the shell gets the
// terminal back as it was; fg continues the program, which draws its screen again.
TEST_F(TerminalHost, AStopGivesTheTerminalBackAndContinuingDrawsTheScreenAgain) {
    TemporaryDirectory directory("pendulum-terminal");
    directory.write("video.dat", vgaSettings);
    TmuxSession shell(directory.path().string(), 100, 32, "env PS1='$ ' bash --norc --noprofile -i");
    shell.type(std::string("echo '") + shellMarker + "'; sh -c 'echo $$ > pid; exec env -u DISPLAY -u WAYLAND_DISPLAY " +
               "-u SDL_VIDEODRIVER " + PENDULUM_BINARY + " --host terminal'");
    shell.keys({"Enter"});
    ASSERT_TRUE(eventually([&] { return shell.text().find(mainScreenPrompt) != std::string::npos; }));
    const pid_t program = pid_t(std::stoi(fileText(directory.path() / "pid")));

    ::kill(program, SIGTSTP);
    EXPECT_TRUE(eventually([&] { return shell.pane("alternate_on") == "0"; }));
    EXPECT_TRUE(eventually([&] { return shell.text().find("Stopped") != std::string::npos; })) << shell.text();
    EXPECT_EQ(shell.pane("cursor_flag"), "1");

    shell.type("fg");
    shell.keys({"Enter"});
    EXPECT_TRUE(eventually([&] { return shell.pane("alternate_on") == "1"; }));
    EXPECT_TRUE(eventually([&] { return shell.text().find(mainScreenPrompt) != std::string::npos; })) << shell.text();

    shell.keys({"E"});
    EXPECT_TRUE(eventually([&] { return shell.pane("alternate_on") == "0"; }));
    EXPECT_NE(shell.text().find(shellMarker), std::string::npos);
}

TEST(TerminalAnswers, AnAnswerOwedAtTheEndIsTakenNotLeftForTheShell) {
    TerminalStandIn terminal({.reply = "\x1b[?62;22c"}, vgaSettings);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.awaitText(mainScreenPrompt)) << terminal.output;
    terminal.answering = false;
    ASSERT_TRUE(eventually([&] {
        terminal.pump(std::chrono::milliseconds(5));
        return terminal.unanswered > 0;
    })) << "the animation's next frame asks again";
    terminal.type("E");
    terminal.pump(std::chrono::milliseconds(100));
    terminal.answer();
    EXPECT_EQ(terminal.endWithin(std::chrono::seconds(5)), 0) << "E ends the program";
    EXPECT_NE(terminal.output.find("\x1b[?1049l"), std::string::npos) << "the normal screen is back";
    EXPECT_EQ(terminal.unread(), "") << "nothing left for the shell";
}

} // namespace
