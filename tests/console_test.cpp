// The console services around the screen: adapters and modes, keys, program end, numbered
// errors, code page 437 and the fonts.
#include "console/console.hpp"
#include "console/keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/cp437.hpp"
#include "console/font.hpp"
#include "console/palette.hpp"
#include "support/errors.hpp"
#include "support/key_queue_host.hpp"

namespace {

using namespace pendulum::console;
using namespace pendulum::base;

using pendulum::testing_support::KeyQueueHost;
using pendulum::testing_support::errorNumberOf;

// ---- Adapters and modes ----

TEST(ConsoleModes, EachAdapterAcceptsItsModesAndRefusesOthersWithError5) {
    // The loop below tries the modes 2, 3, 9 and 12 on each adapter, so a mode left out of a row
    // is tested as a refusal: cga lists just 2 and must refuse 3, 9 and 12.
    const struct {
        Adapter adapter;
        std::vector<int> accepted;
    } cases[] = {
        {Adapter::vga, {12, 9, 2}}, {Adapter::ega, {9, 2}}, {Adapter::cga, {2}},
        {Adapter::hercules, {3}},   {Adapter::none, {}},
    };
    for (const auto& c : cases) {
        for (int mode : {2, 3, 9, 12}) {
            // A fresh console for each pair makes the check after a refusal meaningful:
            // screenMode() must still be the 0 of a new console, which a mode accepted earlier
            // would hide.
            KeyQueueHost host;
            Console console(host, c.adapter);
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), mode) != c.accepted.end();
            // The free function and setMode() are held to the same table, so the two cannot drift
            // apart in what they accept.
            EXPECT_EQ(adapterAccepts(c.adapter, mode), accepted);
            const int error = errorNumberOf([&] { console.setMode(mode); });
            EXPECT_EQ(error, accepted ? 0 : error::illegalFunctionCall) << mode;
            EXPECT_EQ(console.screenMode(), accepted ? mode : 0) << mode;
        }
    }
    // Mode 7 stands in no row of the table, and vga, the adapter with the longest list, must
    // refuse it as well.
    KeyQueueHost host;
    Console console(host, Adapter::vga);
    EXPECT_EQ(errorNumberOf([&] { console.setMode(7); }), error::illegalFunctionCall);
}

// The grid is judged against the mode in force, not against a fixed list: 80 by 25 is refused in
// mode 12 and accepted in mode 9, and 80 by 30 the other way round.
TEST(ConsoleModes, TextGridOtherThanTheModesRaisesError5) {
    KeyQueueHost host;
    Console console(host, Adapter::vga);
    console.setMode(12);
    EXPECT_EQ(errorNumberOf([&] { console.setTextGrid(80, 30); }), 0);
    EXPECT_EQ(errorNumberOf([&] { console.setTextGrid(80, 25); }), error::illegalFunctionCall);
    console.setMode(9);
    EXPECT_EQ(errorNumberOf([&] { console.setTextGrid(80, 25); }), 0);
    EXPECT_EQ(errorNumberOf([&] { console.setTextGrid(80, 30); }), error::illegalFunctionCall);
}

// Names match as a whole and without regard to case: "VGA" is vga, but "svga" gives no adapter
// although it contains a known name. An unknown name is reported by an empty optional, not by an
// error.
TEST(ConsoleModes, AdapterNamesOfTheCommandLine) {
    EXPECT_EQ(parseAdapter("vga"), Adapter::vga);
    EXPECT_EQ(parseAdapter("ega"), Adapter::ega);
    EXPECT_EQ(parseAdapter("cga"), Adapter::cga);
    EXPECT_EQ(parseAdapter("hercules"), Adapter::hercules);
    EXPECT_EQ(parseAdapter("none"), Adapter::none);
    EXPECT_EQ(parseAdapter("VGA"), Adapter::vga);
    EXPECT_EQ(parseAdapter("svga"), std::nullopt);
    EXPECT_EQ(parseAdapter(""), std::nullopt);
}

// ---- Keys, numbers, program end ----

TEST(ConsoleKeys, ReadKeyShowsTheScreenToTheHostAndReturnsItsKey) {
    KeyQueueHost host;
    // A default-made Key stands for a read that finds nothing, so the third readKey() returns a
    // key whose none() is true instead of waiting for another.
    host.keys = {Key::character('a'), Key::extended(59), Key()};
    Console console(host, Adapter::vga);
    console.print("x");
    EXPECT_EQ(console.readKey(), Key::character('a'));
    // Equal versions mean the host was shown the screen with the "x" already on it. A read that
    // skipped this step would leave the user typing at an outdated picture.
    EXPECT_EQ(host.shownVersion, console.screen().version());
    EXPECT_EQ(console.readKey(), Key::extended(59));
    EXPECT_TRUE(console.readKey().none());
    console.idle(40);
    // One entry in the list also shows that the three reads before did not idle by themselves, not
    // even the one that found no key.
    EXPECT_EQ(host.idles, std::vector<std::int32_t>{40});
}

TEST(ConsoleNumbers, NumbersPrintAtTheCursorWithoutLineEnd) {
    KeyQueueHost host;
    Console console(host, Adapter::vga);
    console.setMode(12);
    // From column 40 to the right edge at 80 there are 41 cells. The prompt takes 22, " .02 " 5,
    // "-5 " 3 and the picture 7, which leaves the 4 blanks added to the expected text.
    console.locate(1, 40);
    console.print("integration stepsize =");
    console.printSingle(0.02f);
    console.printInteger(-5);
    // The picture rounds to two decimals and pads on the left to seven cells, so 12.346 becomes "
    // 12.35". With the blank that closes "-5 " this makes three blanks in a row.
    console.printPicture(12.346);
    EXPECT_EQ(console.screen().textRow(1).substr(39),
              "integration stepsize = .02 -5   12.35" + std::string(4, ' '));
    EXPECT_EQ(console.cursorRow(), 1);
}

TEST(ConsoleProgramEnd, EndProgramEndsWithStatus0) {
    KeyQueueHost host;
    Console console(host, Adapter::vga);
    // endProgram() leaves by throwing ProgramEnd, so reaching the line after the call is itself
    // the failure. An exception of another type would pass this handler and fail the test too.
    try {
        console.endProgram();
        FAIL() << "endProgram returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status(), 0);
        EXPECT_EQ(end.message(), "");
    }
}

TEST(ConsoleBios, ByteWritesAreRecorded) {
    KeyQueueHost host;
    Console console(host, Adapter::hercules);
    console.storeBiosByte(6);
    // The braces make a list of one byte with the value 6; parentheses would make six zero bytes.
    EXPECT_EQ(console.biosWrites(), std::vector<std::uint8_t>{6});
}

// A restarted console is a new one: the same screen, the same changes and rings to come.
TEST(ConsoleRestart, StartsAgainAsANewConsoleDoes) {
    // Touches each kind of state that expectSame compares: mode, pixels, text, cursor and BIOS
    // bytes. Forty lines are more than the 30 rows of mode 12, so the text scrolls as well.
    const auto use = [](Console& console) {
        console.setMode(12);
        console.setWindow(-1, -1, 1, 1);
        console.circle(0.1, 0.2, 0.3, 14);
        console.line(-1, -1, 1, 0.5, 9);
        for (int row = 0; row < 40; ++row) console.print("scrolled away", LineEnd::Yes);
        console.storeBiosByte(0x12);
    };
    const auto expectSame = [](const Console& actual, const Console& expected) {
        const Screen& a = actual.screen();
        const Screen& e = expected.screen();
        EXPECT_EQ(a.mode().mode, e.mode().mode);
        EXPECT_EQ(a.pixels(), e.pixels());
        // Text rows count from 1, so the last one is the number of rows itself.
        for (int row = 1; row <= e.mode().rows; ++row) EXPECT_EQ(a.textRow(row), e.textRow(row));
        EXPECT_EQ(a.cursorRow(), e.cursorRow());
        EXPECT_EQ(a.cursorColumn(), e.cursorColumn());
        // Equal versions require a restart to begin the count again. A console that went on
        // counting would look the same on screen and still fail here.
        EXPECT_EQ(a.version(), e.version());
        // Asking from version 0 takes in the whole history of changes, so a change left over from
        // before the restart would widen the box on one side.
        const PixelBox changedA = a.changedBoxSince(0), changedE = e.changedBoxSince(0);
        EXPECT_TRUE(changedA.left == changedE.left && changedA.top == changedE.top &&
                    changedA.right == changedE.right && changedA.bottom == changedE.bottom);
        EXPECT_EQ(actual.biosWrites(), expected.biosWrites());
    };
    KeyQueueHost host;
    Console restarted(host, Adapter::vga);
    use(restarted);
    restarted.restart();
    // Both consoles share the host, which does no harm here because neither of them reads a key.
    Console fresh(host, Adapter::vga);
    expectSame(restarted, fresh);
    // The ring drawn before the restart is not remembered: drawing it again draws it whole.
    use(restarted);
    // The second round finds leftovers that the first comparison cannot see, because expectSame
    // reads just what the accessors show and not what a console keeps for later drawing.
    use(fresh);
    expectSame(restarted, fresh);
}

TEST(NumberedErrors, CarryNumberAndDescription) {
    // The last row is a number without a text of its own: 99 falls back to "Error 99", so an
    // unlisted number still gives a usable description.
    const struct {
        int number;
        const char* description;
    } cases[] = {
        {5, "Illegal function call"},   {6, "Overflow"},
        {11, "Division by zero"},       {39, "CASE ELSE expected"},
        {52, "Bad file name or number"}, {53, "File not found"},
        {62, "Input past end of file"}, {64, "Bad file name"},
        {75, "Path/File access error"}, {99, "Error 99"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorDescription(c.number), c.description);
        EXPECT_EQ(NumberedError(c.number).number(), c.number);
    }
    // what() joins number and description, so a log line names both.
    EXPECT_STREQ(NumberedError(6).what(), "error 6 (Overflow)");
}

// ---- Code page 437 and fonts ----

TEST(Cp437, MapsToUnicodeAndBack) {
    // Codes 1, 13 and 127 are control characters in ASCII but have pictures in this code page, and
    // they must map to those: 13 is the eighth note U+266A, not a carriage return.
    const struct {
        std::uint8_t code;
        char32_t unicode;
    } cases[] = {
        {'A', U'A'},       {' ', U' '},       {'~', U'~'},       {1, U'\u263A'},
        {13, U'\u266A'},   {127, U'\u2302'},  {128, U'\u00C7'},  {176, U'\u2591'},
        {177, U'\u2592'},  {178, U'\u2593'},  {196, U'\u2500'},  {219, U'\u2588'},
        {224, U'\u03B1'},  {227, U'\u03C0'},  {248, U'\u00B0'},  {255, U'\u00A0'},
    };
    // The cast makes a failure print the code as a number; an eight-bit value would be streamed as
    // a character.
    for (const auto& c : cases) EXPECT_EQ(cp437ToUnicode(c.code), c.unicode) << int(c.code);
    // Every character but 0 has its own code point.
    for (int code = 1; code < 256; ++code)
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(code))), code);
    // The euro sign has no place in code page 437, so the way back answers with a question mark.
    EXPECT_EQ(unicodeToCp437(U'\u20AC'), '?');
    // B0 is code 176 and 80 is code 128, both in the table above. Each becomes several bytes of
    // UTF-8, so the result is longer than the three bytes put in.
    EXPECT_EQ(cp437ToUtf8("a\xB0\x80"), "a\u2591\u00C7");
}

TEST(Fonts, EveryCellHeightHasTheCodePage437Glyphs) {
    for (int height : {8, 14, 16}) {
        SCOPED_TRACE(height);
        // A glyph is one byte for each pixel row, so exactly `height` bytes are copied. Vectors
        // compare by content, where the bare pointers would compare by address.
        auto rows = [height](std::uint8_t code) {
            const std::uint8_t* g = glyph(height, code);
            return std::vector<std::uint8_t>(g, g + height);
        };
        EXPECT_EQ(rows(' '), std::vector<std::uint8_t>(height, 0));
        EXPECT_EQ(rows(219), std::vector<std::uint8_t>(height, 0xFF)); // full block
        EXPECT_NE(rows('A'), rows(' '));
        // Without this a font that gave one and the same picture for each letter would pass the
        // check above.
        EXPECT_NE(rows('A'), rows('B'));
        EXPECT_NE(rows(176), rows(' '));  // the field filler shows
        EXPECT_NE(rows(176), rows(178));
        // These characters are checked just for not being blank; their shapes are not compared
        // with anything.
        for (std::uint8_t code : {'0', '9', '%', '-', '.', 'e', 'E', '+', 'H', '\''})
            EXPECT_NE(rows(code), rows(' ')) << code;
    }
}

} // namespace
