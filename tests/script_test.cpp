// Key scripts: how their lines are read, and how the headless host plays them to the
// program's key reads and writes the screen, the text grid and the records.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/keys.hpp"
#include "console/screen.hpp"
#include "hosts/headless/headless_host.hpp"
#include "png/screen_png.hpp"
#include "support/files.hpp"
#include "support/keys.hpp"
#include "support/temporary_directory.hpp"

namespace {

using pendulum::testing_support::ch;
using pendulum::testing_support::noKey;
using pendulum::testing_support::pcText;
using pendulum::testing_support::typed;

using namespace pendulum;
using testing_support::fileText;
using hosts::HeadlessHost;
using script::ScriptCommand;
using Kind = ScriptCommand::Kind;
namespace fs = std::filesystem;

// Runs a whole script given as one string through the parser. A ScriptError is left to pass to the
// caller, which the malformed-line tests rely on.
std::vector<ScriptCommand> parse(const std::string& text) {
    std::istringstream in(text);
    return script::parseScript(in);
}

// The keys a host hands out until the script is used up; "" for a read that found none.
std::vector<std::string> playAll(HeadlessHost& host, const console::Screen& screen,
                                 int* endStatus = nullptr) {
    // Filled inside the try and returned after it, because the normal way out of the loop is the
    // ProgramEnd that pollKey throws. Keys read before the throw are kept.
    std::vector<std::string> keys;
    try {
        // The bound turns a host that fails to end its script into a test failure instead of a
        // hang.
        for (int read = 0; read < 10000; ++read) keys.push_back(pcText(host.pollKey(screen)));
        ADD_FAILURE() << "the script never ended";
    } catch (const base::ProgramEnd& end) {
        // The status is handed back only when asked for. The message must be empty in either case,
        // so this helper suits scripts that end without an error.
        if (endStatus) *endStatus = end.status();
        EXPECT_EQ(end.message(), "");
    }
    return keys;
}

struct TempDirectory : pendulum::testing_support::TemporaryDirectory {
    TempDirectory() : TemporaryDirectory("pendulum-script") {}
};

TEST(ScriptParser, TakesEveryKeyNameAndEveryPrintableCharacter) {
    std::vector<std::pair<std::string, console::Key>> cases = {
        {"a", ch('a')}, {"N", ch('N')}, {"+", ch('+')}, {"-", ch('-')},
        {"#", ch('#')}, {"~", ch('~')}, {"5", ch('5')},
    };
    // The names come from the program's own table, so a key added there is tested here without a
    // change.
    for (const auto& named : console::key::namedKeys)
        cases.emplace_back(named.name, console::key::of(named));
    for (const auto& [name, key] : cases) {
        SCOPED_TRACE(name);
        const auto script = parse("key " + name + "\n");
        // An assertion, not an expectation: the next lines index script[0], which must exist.
        ASSERT_EQ(script.size(), 1u);
        EXPECT_EQ(script[0].kind, Kind::Keys);
        EXPECT_EQ(script[0].keys, std::vector<console::Key>{key});
        // The direct lookup must agree with what the parser made of the same name.
        EXPECT_EQ(script::keyFromName(name), key);
    }
}

TEST(ScriptParser, ReadsEveryCommandAndSkipsCommentsAndBlankLines) {
    const auto script = parse("# a run at full speed\n"
                              "\n"
                              "idle 250\n"
                              "   \n"
                              "type 2.5 x \n"
                              "key Enter\r\n"
                              "  # indented comment\n"
                              "screen shot.png\n"
                              "text -\n"
                              "state out/state.json\n"
                              "idle 0\n");
    ASSERT_EQ(script.size(), 7u);
    EXPECT_EQ(script[0].kind, Kind::Idle);
    EXPECT_EQ(script[0].count, 250);
    EXPECT_EQ(script[0].line, 3);
    EXPECT_EQ(script[1].kind, Kind::Keys);
    EXPECT_EQ(script[1].keys, typed("2.5 x "))
        << "type takes every character to the line end, blanks included";
    EXPECT_EQ(script[2].keys, std::vector{ch('\r')}) << "a CR line end is not part of the line";
    EXPECT_EQ(script[2].line, 6);
    EXPECT_EQ(script[3].kind, Kind::Screen);
    EXPECT_EQ(script[3].file, "shot.png");
    EXPECT_EQ(script[4].kind, Kind::Text);
    EXPECT_EQ(script[4].file, "-");
    EXPECT_EQ(script[5].kind, Kind::State);
    EXPECT_EQ(script[5].file, "out/state.json");
    EXPECT_EQ(script[5].line, 10);
    // A count of zero is accepted and kept as a command, though it will use up no read.
    EXPECT_EQ(script[6].count, 0);
}

TEST(ScriptParser, NamesTheLineAndTheFaultOfAMalformedLine) {
    struct Case {
        std::string line;
        std::string fault; // a part of the message
    };
    // Command words are matched by case, a count must be a number through its last character ("3x"
    // and "2.5" fail), and blanks alone do not make a file name.
    const std::vector<Case> cases = {
        {"jump 3", "unknown command \"jump\""},
        {"Idle 3", "unknown command \"Idle\""},
        {"idle", "count"},
        {"idle -4", "negative"},
        {"idle four", "not a whole number"},
        {"idle 3x", "not a whole number"},
        {"idle 2.5", "not a whole number"},
        {"idle 99999999999999999999999", "too large"},
        {"key", "key needs"},
        {"key Return", "unknown key name \"Return\""},
        {"key F11", "unknown key name \"F11\""},
        {"key ab", "unknown key name \"ab\""},
        {"key \x01", "unknown key name"},
        {"screen", "file name"},
        {"text   ", "file name"},
        {"state", "file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parse("# header\n\nidle 1\n" + c.line + "\nkey a\n");
            ADD_FAILURE() << "no error";
        } catch (const script::ScriptError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("line 4"), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
    }
}

TEST(ScriptParser, TakesAByteOrderMarkAndLineEndsOfLfCrLfOrCr) {
    // The three leading bytes must be dropped, or the first word would not be "idle". The lines
    // then end in CR, CR LF, CR LF and LF, and the last has no line end.
    const auto script = parse("\xef\xbb\xbfidle 2\rkey a\r\n\r\ntype b c\nkey d");
    ASSERT_EQ(script.size(), 4u);
    EXPECT_EQ(script[0].count, 2);
    EXPECT_EQ(script[1].keys, typed("a"));
    EXPECT_EQ(script[2].keys, typed("b c"));
    EXPECT_EQ(script[3].keys, typed("d"));
    // A CR LF pair is one line end: the empty line is 3 and "type b c" is 4. Counting CR and LF
    // apart would put it at 6.
    EXPECT_EQ((std::vector<int>{script[0].line, script[1].line, script[2].line, script[3].line}),
              (std::vector<int>{1, 2, 4, 5}));
}

TEST(ScriptParser, RefusesALineOver64KiBAndAScriptOver4MiB) {
    // "type " takes 5 bytes, so this word makes the line exactly 65536 bytes, the longest one
    // accepted. The remaining 65531 characters each become a key.
    const std::string longest(65536 - 5, 'x');
    EXPECT_EQ(parse("idle 1\ntype " + longest + "\n")[1].keys.size(), 65531u);
    try {
        // One more character makes 65537 bytes, just past the limit.
        parse("idle 1\ntype " + longest + "x\n");
        ADD_FAILURE() << "no error";
    } catch (const script::ScriptError& error) {
        EXPECT_EQ(std::string(error.what()), "line 2: longer than 64 KiB");
    }
    // Short comment lines are added until the total passes 4194304 bytes, so only the limit on the
    // whole script can be hit. That message names no line.
    std::string lines;
    while (lines.size() <= 4 * 1024 * 1024) lines += "# a comment line of the script\n";
    try {
        parse(lines);
        ADD_FAILURE() << "no error";
    } catch (const script::ScriptError& error) {
        EXPECT_EQ(std::string(error.what()), "longer than 4 MiB: not a key script");
    }
}

// A word of the script is shown in quotes with its controls escaped, and cut.
TEST(ScriptParser, ShowsABadWordEscapedAndCut) {
    struct Case {
        std::string line;
        std::string message;
    };
    // An escape byte is shown as the four characters \x1b. A bad command is quoted only up to its
    // first blank, so the "x" after it is missing. Of 500 nines 77 are shown, which with the three
    // dots makes 80 characters.
    const std::vector<Case> cases = {
        {"key \x1b[2J", "line 1: unknown key name \"\\x1b[2J\""},
        {"\x1b]0;owned\x07 x", "line 1: unknown command \"\\x1b]0;owned\\x07\" (expected idle, key, type, screen, text or state)"},
        {"idle " + std::string(500, '9'), "line 1: idle count \"" + std::string(77, '9') + "...\" is too large"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.line + "\n");
            ADD_FAILURE() << "no error";
        } catch (const script::ScriptError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(HeadlessHost, AnswersIdleReadsWithNoKeyThenTheScriptedKeys) {
    const console::Screen screen;
    std::ostringstream out;
    HeadlessHost host(parse("idle 3\nkey a\nidle 0\ntype b c\nkey Up\nidle 1\n"), out);
    // Starts at a value no normal end gives, so the 0 checked below must have come from the
    // ProgramEnd.
    int status = -1;
    // "idle 3" gives three empty reads, "idle 0" none, and the blank in "b c" is a key of its own.
    // Up is a zero byte followed by H, so its string needs an explicit length.
    EXPECT_EQ(playAll(host, screen, &status),
              (std::vector<std::string>{"", "", "", "a", "b", " ", "c", std::string("\0H", 2), ""}));
    EXPECT_EQ(status, 0) << "a used-up script is a normal end";
}

TEST(HeadlessHost, EndsAtTheFirstReadOfAnEmptyScript) {
    const console::Screen screen;
    std::ostringstream out;
    // A script of comments parses to no commands, so the first read ends the program before any
    // key is handed out.
    HeadlessHost host(parse("# nothing to do\n"), out);
    EXPECT_TRUE(playAll(host, screen).empty());
}

TEST(HeadlessHost, CarriesOutOutputLinesAtTheReadAfterThePrecedingIdles) {
    // The run loop reads one key per pass: after "idle 99" the 100th read writes the state.
    const console::Screen screen;
    std::ostringstream out;
    HeadlessHost host(parse("idle 99\nstate -\ntype x\nstate -\n"), out);
    int reads = 0;
    // The source is called when a state line is carried out, not here. It holds a reference to the
    // counter and so reports the read in progress.
    host.setStateSource([&reads] { return "{\"reads\":" + std::to_string(reads) + "}"; });
    std::vector<std::string> keys;
    try {
        for (;;) {
            // Counted before the poll, because the state is written inside it.
            ++reads;
            keys.push_back(pcText(host.pollKey(screen)));
        }
    } catch (const base::ProgramEnd& end) {
        EXPECT_EQ(end.status(), 0);
    }
    // Reads 1 to 99 are idle. Read 100 writes the first state and then returns "x". Read 101
    // writes the second state, finds the script used up and throws, which is why only 100 keys are
    // collected.
    EXPECT_EQ(out.str(), "{\"reads\":100}\n{\"reads\":101}\n");
    ASSERT_EQ(keys.size(), 100u);
    EXPECT_EQ(keys.back(), "x");
}

TEST(HeadlessHost, RecordsTheIdleCountOfThePass) {
    std::ostringstream out;
    HeadlessHost host({}, out);
    host.idle(2400);
    EXPECT_EQ(host.lastIdle(), 2400);
    // A second call replaces the count rather than adding to it.
    host.idle(0);
    EXPECT_EQ(host.lastIdle(), 0);
}

TEST(HeadlessHost, WritesTheScreenTheTextGridAndTheStateToFiles) {
    TempDirectory dir;
    console::Screen screen;
    // Rows and columns count from 1, so the text lands in rows[1] after two blanks.
    screen.locate(2, 3);
    screen.print("Step \xB0\xB0 done");
    std::ostringstream out;
    const std::string text = (dir.path() / "grid.txt").string();
    const std::string png = (dir.path() / "shot.png").string();
    const std::string state = (dir.path() / "state.json").string();
    // With no idle or key among them, these four lines are carried out in one read, which then
    // ends the program.
    HeadlessHost host(parse("text " + text + "\nscreen " + png + "\nstate " + state +
                            "\ntext -\n"),
                      out);
    host.setStateSource([] { return std::string("{\"stepCount\":7}"); });
    playAll(host, screen);

    const std::string grid = fileText(text);
    // The text dump is the only output sent to "-", so the stream holds nothing else.
    EXPECT_EQ(grid, out.str()) << "a file and standard output get the same dump";
    std::istringstream lines(grid);
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), std::size_t(screen.rows()));
    const std::string blankRow(80, ' ');
    EXPECT_EQ(rows[0], blankRow);
    // Two blanks and the 12 characters printed make 14, leaving 66 blanks. The row is longer than
    // 80 in bytes, since each shaded block takes three in UTF-8.
    EXPECT_EQ(rows[1], "  Step \u2591\u2591 done" + std::string(80 - 14, ' '))
        << "code page 437 shown as UTF-8, every row exactly 80 characters";
    EXPECT_EQ(rows.back(), blankRow);
    // Checked apart, because getline gives the same rows whether or not the last one has a line
    // end.
    EXPECT_EQ(grid.back(), '\n');

    EXPECT_EQ(fileText(png), png::encodePng(screen));
    EXPECT_EQ(fileText(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The source returns no line end; the host adds it.
    EXPECT_EQ(fileText(state), "{\"stepCount\":7}\n");
}

TEST(HeadlessHost, DumpsTheScreenAsItIsAtTheRead) {
    TempDirectory dir;
    console::Screen screen;
    std::ostringstream out;
    const fs::path file = dir.path() / "later.txt";
    HeadlessHost host(parse("idle 1\ntext " + file.string() + "\nkey q\n"), out);
    EXPECT_EQ(host.pollKey(screen), noKey);
    EXPECT_FALSE(fs::exists(file)) << "output lines wait for the read after the idle";
    // Printed between the two reads, so the dump can hold this text only if it is made during the
    // second one.
    screen.print("after the idle");
    EXPECT_EQ(host.pollKey(screen), ch('q'));
    EXPECT_EQ(fileText(file).substr(0, 14), "after the idle");
}

TEST(HeadlessHost, EndsWithStatusOneNamingAFileThatCannotBeWritten) {
    TempDirectory dir;
    const console::Screen screen;
    const std::string missingFolder = (dir.path() / "no-such-folder" / "grid.txt").string();
    // The first file cannot be opened. The second opens but refuses the data, so that failure
    // shows only if the result of the writing is checked too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missingFolder, "cannot write \"" + missingFolder + "\": No such file or directory"},
        {"/dev/full", "cannot write \"/dev/full\": No space left on device"},
    };
    for (const auto& [file, told] : cases) {
        SCOPED_TRACE(file);
        std::ostringstream out;
        HeadlessHost host(parse("text " + file + "\nkey a\n"), out);
        try {
            // The failure must come out of this read as a ProgramEnd, before the "a" that follows
            // in the script is handed out.
            host.pollKey(screen);
            ADD_FAILURE() << "no program end";
        } catch (const base::ProgramEnd& end) {
            EXPECT_EQ(end.status(), 1);
            EXPECT_EQ(end.message(), told);
        }
    }
}

// A host a person watches: each read shows the frame (counted) and hands out the next key
// the person pressed, "" when none.
class PersonsHost : public console::Host {
public:
    explicit PersonsHost(std::vector<console::Key> presses) : presses_(std::move(presses)) {}
    console::Key pollKey(const console::Screen&) override {
        ++reads;
        // Past the last press a default key, meaning none, is returned. A noKey within the list is
        // different: it takes up one read like a press.
        if (next_ >= presses_.size()) return {};
        return presses_[next_++];
    }
    void idle(std::int32_t iterations) override { lastIdle = iterations; }
    void programEnded(int status, const std::string& reason, const console::Screen&) override {
        ended = std::to_string(status) + " " + reason;
    }
    int reads = 0;
    std::int32_t lastIdle = -1;
    std::string ended;

private:
    std::vector<console::Key> presses_;
    std::size_t next_ = 0;
};

TEST(ScriptedHost, PlaysTheScriptOnTheHostsOwnReadsThenHandsOverToThePerson) {
    const console::Screen screen;
    std::ostringstream out;
    // Five reads belong to the script: two idle, then a, b and c. Read 4 writes a state before
    // giving b, and read 6 writes the other before handing over.
    script::ScriptPlayer player(parse("idle 2\nkey a\nstate -\ntype bc\nstate -\n"), out);
    // Reads 1 to 5 take x, y, z and the two noKey entries from this host and drop them. Reads 6
    // and 7 return p and q, and read 8 finds nothing left.
    PersonsHost person({ch('x'), ch('y'), ch('z'), noKey, noKey, ch('p'), ch('q')});
    // Reporting 4 and 6 needs the person's host to be polled before the script's output is
    // written; the other order would give 3 and 5.
    player.setStateSource([&] { return "{\"read\":" + std::to_string(person.reads) + "}"; });
    script::ScriptedHost host(person, player);
    std::vector<std::string> keys;
    // The reads are counted out because a used-up script does not end the program here, as it does
    // in the headless host.
    for (int read = 0; read < 8; ++read) keys.push_back(pcText(host.pollKey(screen)));
    EXPECT_EQ(keys, (std::vector<std::string>{"", "", "a", "b", "c", "p", "q", ""}))
        << "the person's keys wait until the read that finds the script used up";
    EXPECT_EQ(person.reads, 8) << "every read, scripted or not, is one of the host's own";
    EXPECT_EQ(out.str(), "{\"read\":4}\n{\"read\":6}\n") << "dumps at the read that follows";
    EXPECT_TRUE(player.usedUp());

    // Idling and the program's end have no scripted part and are passed on to the person's host
    // unchanged.
    host.idle(1200);
    EXPECT_EQ(person.lastIdle, 1200);
    host.programEnded(1, "Overflow", screen);
    EXPECT_EQ(person.ended, "1 Overflow");
}

TEST(ScriptedHost, AnEmptyScriptLeavesEveryKeyToThePerson) {
    const console::Screen screen;
    std::ostringstream out;
    script::ScriptPlayer player(parse("# nothing\n"), out);
    PersonsHost person({ch('e')});
    script::ScriptedHost host(person, player);
    // With nothing to play, the very first press gets through instead of being dropped.
    EXPECT_EQ(host.pollKey(screen), ch('e'));
    EXPECT_EQ(host.pollKey(screen), noKey);
}

} // namespace
