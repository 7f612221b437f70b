// The real program on the terminal host at the end of a link: a stand-in terminal that
// answers as xterm does, splits its replies, loses one, is far away or slow, has no UTF-8
// or no cursor addressing, is closed, stalls, or outlives a crash. Replies never become
// keys, the frames keep coming and the terminal is left as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "support/terminal_stand_in.hpp"

namespace {

using namespace std::chrono_literals;
using pendulum::testing_support::TerminalLink;
using pendulum::testing_support::TerminalStandIn;

constexpr const char* vgaSettings = " 3             1 \n";
constexpr const char* mainScreenPrompt = "--  Press 'H' for Help Menu  --";

// xterm's 35-byte reply, whole or cut in two with 60 ms between the parts: the step size
// stays .02, no screen opens, and E still ends the program.
TEST(TerminalLink, RepliesOfAnyLengthSplitAnywhereAreNeverKeys) {
    struct Case {
        const char* what;
        std::size_t splitAfter;
    };
    const Case cases[] = {
        {"whole", 0}, {"after Esc", 1}, {"after Esc [", 2}, {"after Esc [ ?", 3}, {"among the numbers", 20},
        {"before its last byte", 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalStandIn terminal({.splitAfter = c.splitAfter, .splitGap = 60ms}, vgaSettings);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
        terminal.pump(1s);
        EXPECT_GE(terminal.repliesSent, 8);
        EXPECT_TRUE(terminal.showsText("integration stepsize = .02"));
        EXPECT_TRUE(terminal.showsText(mainScreenPrompt));
        terminal.type("E");
        EXPECT_EQ(terminal.endWithin(5s), 0);
    }
}

// The tenth reply never comes: after its timeout the frames flow as before (a count of
// owed replies that never forgot would hold them to one per timeout, 4 a second).
TEST(TerminalLink, ALostReplyCostsOneTimeoutNotTheRestOfTheRun) {
    TerminalStandIn terminal({.droppedReply = 10}, vgaSettings);
    ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
    while (terminal.requests < 12 && terminal.program().running()) terminal.pump(10ms);
    const std::size_t before = terminal.frames.size();
    terminal.pump(2s);
    EXPECT_GT(terminal.frames.size() - before, 16u);
    terminal.type("E");
    EXPECT_EQ(terminal.endWithin(5s), 0);
}

TEST(TerminalLink, ADistantLinkKeepsSeveralFramesInFlight) {
    TerminalStandIn terminal({.oneWay = 150ms}, vgaSettings);
    ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
    terminal.pump(3s);
    EXPECT_GE(terminal.mostOwed, 4) << "frames in flight at 150 ms each way";
    terminal.type("2");
    EXPECT_TRUE(terminal.awaitText("integration stepsize = .04"));
    terminal.type("E");
    EXPECT_EQ(terminal.endWithin(5s), 0);
}

// At 2 kB/s frames wait for the link, never pile up behind each other: what a key changes
// comes with the next frame.
TEST(TerminalLink, ASlowLinkGetsFewerFramesNotOlderOnes) {
    TerminalStandIn terminal({.bytesPerSecond = 2000}, vgaSettings, {"--colors", "16"});
    ASSERT_TRUE(terminal.awaitText(mainScreenPrompt, 30s));
    terminal.pump(2s);
    const int owedAtStart = terminal.mostOwed;
    terminal.pump(3s);
    EXPECT_LE(terminal.mostOwed, std::max(owedAtStart, 3));
    EXPECT_LE(terminal.unreadOutput(), 2000) << "no more than a second of output waits";
    terminal.type("2");
    EXPECT_TRUE(terminal.awaitText("integration stepsize = .04", 5s));
    terminal.type("E");
    EXPECT_EQ(terminal.endWithin(10s), 0);
}

TEST(TerminalLink, WhereTheLocaleIsNotUtf8OnlyAsciiIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        bool ascii;
    };
    const Case cases[] = {
        {"LC_ALL=C", {}, {"LC_ALL=C"}, true},
        {"LANG=C alone", {}, {"LC_ALL=", "LANG=C"}, true},
        {"LANG=POSIX, LC_CTYPE=en_US.ISO-8859-1", {}, {"LC_ALL=", "LC_CTYPE=en_US.ISO-8859-1"}, true},
        {"LC_ALL=C, --charset utf-8", {"--charset", "utf-8"}, {"LC_ALL=C"}, false},
        {"a UTF-8 locale, --charset ascii", {"--charset", "ascii"}, {}, true},
        {"a UTF-8 locale", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalStandIn terminal({}, vgaSettings, c.arguments, c.environment);
        ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
        terminal.pump(500ms);
        terminal.type("E");
        EXPECT_EQ(terminal.endWithin(5s), 0);
        const bool ascii = std::none_of(terminal.output.begin(), terminal.output.end(),
                                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        EXPECT_EQ(ascii, c.ascii);
    }
}

// The Linux console's font has the half blocks and not the quadrants: TERM=linux gets
// half blocks unless --glyphs says otherwise.
TEST(TerminalLink, TheLinuxConsoleGetsHalfBlocks) {
    auto quadrantsIn = [](const std::string& output) {
        int count = 0;
        for (char32_t quadrant : {U'\u2596', U'\u2597', U'\u2598', U'\u259D', U'\u259F'}) {
            std::string encoded;
            pendulum::testing_support::TerminalEmulator::appendUtf8(quadrant, encoded);
            for (std::size_t at = output.find(encoded); at != std::string::npos; at = output.find(encoded, at + 1)) ++count;
        }
        return count;
    };
    struct Case {
        std::vector<std::string> arguments;
        bool quadrants;
    };
    for (const Case& c : {Case{{}, false}, Case{{"--glyphs", "quadrant"}, true}}) {
        TerminalStandIn terminal({}, vgaSettings, c.arguments, {"TERM=linux"});
        ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
        terminal.pump(500ms);
        terminal.type("E");
        EXPECT_EQ(terminal.endWithin(5s), 0);
        EXPECT_NE(terminal.output.find("\u2584"), std::string::npos) << "lower half blocks";
        EXPECT_EQ(quadrantsIn(terminal.output) > 0, c.quadrants);
    }
}

TEST(TerminalLink, ATerminalThatCannotPlaceItsCursorGetsOneClearLineAndStatusOne) {
    TerminalStandIn terminal({}, vgaSettings, {}, {"TERM=dumb"});
    EXPECT_EQ(terminal.endWithin(5s), 1);
    EXPECT_EQ(terminal.output,
              "pendulum: no terminal (TERM=dumb cannot place the cursor, and the program draws a full screen; "
              "run it in a terminal such as xterm); to run without it: pendulum --headless --script FILE\r\n");
}

// Another program wrote over the screen; Ctrl+L draws every cell again.
TEST(TerminalLink, CtrlLDrawsTheWholeScreenAgain) {
    TerminalStandIn terminal({}, vgaSettings);
    ASSERT_TRUE(terminal.awaitText("double pendulum"));
    terminal.screen.feed("\x1b[1;1Hwritten over by another program");
    terminal.pump(300ms);
    ASSERT_FALSE(terminal.showsText("double pendulum")) << "only changed cells are drawn";
    terminal.type("\x0c");
    EXPECT_TRUE(terminal.awaitText("double pendulum"));
    EXPECT_TRUE(terminal.showsText("integration stepsize = .02")) << "Ctrl+L is no key of the program's";
    terminal.type("E");
    EXPECT_EQ(terminal.endWithin(5s), 0);
}

TEST(TerminalLink, ClosingTheTerminalEndsTheProgramCleanly) {
    TerminalStandIn terminal({}, vgaSettings);
    ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
    terminal.hangUp();
    EXPECT_EQ(terminal.program().exitStatusWithin(5s), 0);
}

// A terminal that takes nothing more (a stalled link) while the program has much to write:
// a stop signal still ends it, and the terminal gets its modes back once it takes output.
TEST(TerminalLink, AStopSignalEndsTheProgramWhileTheTerminalTakesNothing) {
    TerminalStandIn terminal({}, vgaSettings);
    ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
    terminal.paused = true;
    for (int i = 0; i < 100 && terminal.unreadOutput() < 4000; ++i) {
        terminal.type("\x0c"); // every cell again, each time the program may write
        terminal.pump(100ms);
    }
    ASSERT_GE(terminal.unreadOutput(), 4000) << "the pseudo-terminal's buffer is full";
    terminal.pump(500ms); // the program waits to write
    terminal.program().signal(SIGTERM);
    EXPECT_EQ(terminal.program().exitStatusWithin(5s), 0);
}

// A crash while replies are on their way: the handler takes them before it gives the
// terminal back, so the shell does not find them typed at its prompt.
TEST(TerminalLink, ACrashTakesTheRepliesStillOwed) {
    TerminalStandIn terminal({.oneWay = 30ms}, vgaSettings);
    ASSERT_TRUE(terminal.awaitText(mainScreenPrompt));
    terminal.pump(500ms);
    terminal.program().signal(SIGSEGV);
    EXPECT_EQ(terminal.endWithin(5s), 128 + SIGSEGV);
    terminal.pump(200ms);
    EXPECT_NE(terminal.output.find("\x1b[?1049l"), std::string::npos) << "the normal screen is back";
    EXPECT_EQ(terminal.unread(), "") << "nothing left for the shell";
}

} // namespace
