// The adapter table, the row scaling, and reading and writing the line of video.dat.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "support/errors.hpp"
#include "support/key_queue_host.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

// Runs a callable and gives the number of the error it raises, to be compared with the constants
// in base::error.
constexpr auto errorOf = testing_support::errorNumberOf;

// No keys: a read ends the program.
using NoKeysHost = testing_support::KeyQueueHost;

TEST(ParseVideoFile, ReadsTwoNumbersInInputListForm) {
    // Blanks, line ends or one comma with blanks around it separate the fields, and blank lines
    // before a number are skipped. Whatever follows the second field is ignored. D marks an
    // exponent as E does: 15D-1 is 15 · 10^-1 = 1.5.
    const std::vector<std::pair<std::string, tools::VideoSettings>> cases = {
        {" 3             2.7 \r\n", {3, 2.7f}}, // as written
        {"3,2.7", {3, 2.7f}},
        {"3 , 2.7\r\n", {3, 2.7f}},
        {"3\r\n2.7\r\n", {3, 2.7f}},
        {"3\n2.7", {3, 2.7f}},
        {"\r\n\r\n   \r\n 3\r\n\r\n  2.7", {3, 2.7f}},
        {"3 2.7 and then, anything 1 2\r\nmore", {3, 2.7f}},
        {"3 2.7,4", {3, 2.7f}},
        {"4 2.85", {4, 2.85f}},
        {"+2 -.5", {2, -0.5f}},
        {"1 1.5625E-04", {1, 1.5625e-4f}},
        {"1 15D-1", {1, 1.5f}},
        {"1 2.7e0", {1, 2.7f}},
        {"2.0 3.", {2, 3}},
    };
    for (const auto& [text, settings] : cases) {
        SCOPED_TRACE(text);
        const tools::VideoSettings read = tools::parseVideoFile(text);
        EXPECT_EQ(read.adapter, settings.adapter);
        // Exact comparison: the text must read as the very float that the compiler makes of the
        // same decimal.
        EXPECT_EQ(read.xScale, settings.xScale);
    }
}

TEST(ParseVideoFile, RaisesInputPastEndWhenTheTextEndsBeforeTheSecondNumber) {
    // A comma at the end of the text does not make an empty second field: "3," is still too short
    // and raises the error, whereas "3,,2.7" in the next test has an empty field.
    for (const std::string text : {"", " ", "\r\n", " \r\n \r\n", "3", "3\r\n", " 3 \r\n\r\n  ", "3,", "3 ,"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(errorOf([&] { tools::parseVideoFile(text); }), base::error::inputPastEnd);
    }
}

TEST(ParseVideoFile, ReadsAFieldThatIsNoNumberAsNaN) {
    struct Case {
        std::string text;
        bool adapterIsNaN;
        bool xScaleIsNaN;
    };
    // In "3,,2.7" the empty field between the commas is the second one, so 2.7 is never reached.
    // Forms that strtod would accept (inf, nan, 0x10) are no numbers here, and 1e400, too large
    // for a float, gives NaN and not infinity. The explicit length 6 keeps the two NUL characters
    // in the last text; without it the string would end at the first.
    const std::vector<Case> cases = {
        {"x 2.7", true, false},   {"3 abc", false, true},  {"3,,2.7", false, true},
        {"3 2.7x", false, true},  {"3 .", false, true},    {"3 -", false, true},
        {"3 1e", false, true},    {"3 1e+", false, true},  {"3 1.2.3", false, true},
        {"3 inf", false, true},   {"3 nan", false, true},  {"3 0x10", false, true},
        {"3 1e400", false, true}, {"\"3\" 2.7", true, false}, {std::string("\0\0 2.7", 6), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const tools::VideoSettings read = tools::parseVideoFile(c.text);
        // Both fields are checked in every case, so a bad field must not spoil the good one beside
        // it.
        EXPECT_EQ(std::isnan(read.adapter), c.adapterIsNaN);
        EXPECT_EQ(std::isnan(read.xScale), c.xScaleIsNaN);
    }
}

TEST(ReadVideoSettings, TellsWhereTheSecondNumberEnds) {
    // The end is an offset one past the last character of the number. In the line as written, 1
    // blank, the digit, 13 blanks and the 3 characters of 2.7 make 18; a CR LF counts as two.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"3 2.7", 5}, {" 3             2.7 \r\n", 18}, {"3,2.7,9", 5}, {"3\r\n2.7\r\n", 6},
    };
    for (const auto& [text, end] : cases) {
        SCOPED_TRACE(text);
        const tools::VideoSettingsText read = tools::readVideoSettings(text);
        EXPECT_TRUE(read.complete);
        EXPECT_EQ(read.secondNumberEnd, end);
    }
    // This function reports a short text through its flag, where parseVideoFile raises an error
    // for it.
    EXPECT_FALSE(tools::readVideoSettings("3").complete);
}

TEST(VideoSettingsReader, ReadsTheSameHoweverTheTextIsCutAndStopsAtTheSecondNumber) {
    const std::vector<std::string> texts = {
        " 3             2.7 \r\n", "3,2.7,9", "\r\n 3 \r\n\r\n 2.7", "3,,2.7", "3", "", "3,",
    };
    for (const std::string& text : texts) {
        const tools::VideoSettingsText whole = tools::readVideoSettings(text);
        // Cuts at 0 and at the full length are included, so an empty first or last piece is
        // covered too.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(text + " cut at " + std::to_string(cut));
            tools::VideoSettingsReader reader;
            const std::size_t used = reader.take(std::string_view(text).substr(0, cut));
            // Goes on from what was used, not from the cut, because the reader may stop before the
            // piece ends. With "3,2.7,9" cut at 7 it uses 5, and the second call is offered ",9",
            // which it must leave alone.
            reader.take(std::string_view(text).substr(used));
            const tools::VideoSettingsText read = reader.result();
            EXPECT_EQ(read.complete, whole.complete);
            EXPECT_EQ(read.secondNumberEnd, whole.secondNumberEnd);
            // Without a second number only the flag and the end are compared, not the settings.
            if (!whole.complete) continue;
            // "3,,2.7" gives NaN, which an ordinary comparison would find unequal to itself.
            EXPECT_THAT(read.settings.adapter, testing::NanSensitiveFloatEq(whole.settings.adapter));
            EXPECT_THAT(read.settings.xScale, testing::NanSensitiveFloatEq(whole.settings.xScale));
        }
    }
    // Nothing after the end of the second number is taken.
    tools::VideoSettingsReader reader;
    // The reader stops before the blank that ends the number: "3 2.7" is 5 characters.
    EXPECT_EQ(reader.take("3 2.7 and more"), 5u);
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(reader.take("more"), 0u);
}

TEST(VideoSettingsReader, EndsAtAFieldLongerThanAnyNumber) {
    // Leading zeros fill the field to exactly the longest length while its value stays 2.
    const std::string longest = std::string(tools::VideoSettingsReader::longestField - 1, '0') + "2";
    EXPECT_EQ(tools::readVideoSettings("3 " + longest).settings.xScale, 2.0f)
        << "a field of the longest length is still read";
    tools::VideoSettingsReader reader;
    const std::string tooLong = "3 " + longest + "1 2.7";
    // The count is the 2 characters of "3 ", the longest field, and the one character too many
    // that ends the reading. The " 2.7" behind it is not taken.
    EXPECT_EQ(reader.take(tooLong), 2 + longest.size() + 1);
    EXPECT_TRUE(reader.done());
    // An overlong field still counts as the second number: the text is complete, with NaN as its
    // value.
    EXPECT_TRUE(reader.result().complete);
    EXPECT_TRUE(std::isnan(reader.result().settings.xScale));
    EXPECT_TRUE(std::isnan(tools::readVideoSettings(longest + "1").settings.adapter));
}

TEST(FormatVideoFile, WritesBothNumbersInTheNumberFormatInTwoPrintZones) {
    float threePlus = 2.7f;
    // Three steps of 0.05 from 2.7, each added in double and rounded back to float. The result
    // must be written as 2.85, without a tail of rounding digits.
    for (int i = 0; i < 3; ++i) threePlus = static_cast<float>(double{threePlus} + double{0.05f});
    // The second number's zone starts after 14 columns, with a place for the sign first. A
    // positive number leaves that place blank, hence 13 spaces, and a minus sign fills it, hence
    // 12. No zero is written before the decimal point.
    const std::vector<std::pair<tools::VideoSettings, std::string>> cases = {
        {{3, 2.7f}, " 3" + std::string(13, ' ') + "2.7 \r\n"},
        {{4, threePlus}, " 4" + std::string(13, ' ') + "2.85 \r\n"},
        {{1, -0.5f}, " 1" + std::string(12, ' ') + "-.5 \r\n"},
        {{2, 1.5625e-4f}, " 2" + std::string(13, ' ') + "1.5625E-04 \r\n"},
    };
    for (const auto& [settings, line] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(tools::formatVideoFile(settings), line);
        // What is written must read back as the same floats, or saved settings would shift with
        // each save.
        const tools::VideoSettings read = tools::parseVideoFile(line);
        EXPECT_EQ(read.adapter, settings.adapter);
        EXPECT_EQ(read.xScale, settings.xScale);
    }
    // 18 characters up to the end of 2.7, a trailing blank, CR and LF.
    EXPECT_EQ(tools::formatVideoFile({3, 2.7f}).size(), 21u);
}

TEST(RoundHalfEven, RoundsHalvesToEven) {
    // An exact half goes to the even neighbour, on both sides of zero: 2.5 gives 2, 3.5 gives 4,
    // -2.5 gives -2. Just above the half, 2.5000001 goes up to 3.
    const std::vector<std::pair<double, int>> cases = {
        {0.5, 0},  {1.5, 2},   {2.5, 2},  {3.5, 4},   {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4, 2},  {2.6, 3},   {-2.6, -3}, {7, 7},    {0, 0},    {40.8000016, 41},
        {458.3999991, 458}, {29.75, 30}, {334.25, 334}, {2.5000001, 3},
    };
    for (const auto& [x, rounded] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(tools::roundHalfEven(x), rounded);
    }
}

TEST(ScaledRow, MapsTheRowsOfA25RowLayoutOntoTheMode) {
    // Row k times 1.2, rounded: 3 gives 3.6 and so 4, 25 gives 30. Thirty rows for 25 leave gaps
    // at 3, 9, 15, 21 and 27.
    const std::vector<int> vgaRows = {1,  2,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 16,
                                      17, 18, 19, 20, 22, 23, 24, 25, 26, 28, 29, 30};
    const tools::ScreenGeometry vga{480, 2.4f, 1.2f};
    const tools::ScreenGeometry ega{350, 1.75f, 1};
    for (int k = 1; k <= 25; ++k) {
        SCOPED_TRACE(k);
        // Rows count from 1, the table from 0.
        EXPECT_EQ(tools::scaledRow(k, vga), vgaRows[k - 1]);
        // With a row scale of 1 each row stays where it is.
        EXPECT_EQ(tools::scaledRow(k, ega), k);
    }
}

TEST(ApplyAdapter, SetsTheModeTheGridAndTheGeometryOfEachAdapter) {
    struct Case {
        int code;
        console::Adapter display;
        int mode;
        int rows;
        tools::ScreenGeometry geometry;
        std::vector<std::uint8_t> biosWrites;
    };
    // The geometry holds the height in pixels, that height over 200, and the text rows over 25:
    // for code 3, 480 / 200 = 2.4 and 30 / 25 = 1.2. Code 1 works on both displays tried, and only
    // the Hercules entry expects a BIOS write.
    const std::vector<Case> cases = {
        {1, console::Adapter::vga, 2, 25, {200, 1, 1}, {}},
        {1, console::Adapter::cga, 2, 25, {200, 1, 1}, {}},
        {2, console::Adapter::vga, 9, 25, {350, 1.75f, 1}, {}},
        {3, console::Adapter::vga, 12, 30, {480, 2.4f, 1.2f}, {}},
        {4, console::Adapter::hercules, 3, 25, {348, 1.74f, 1}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        NoKeysHost host;
        console::Console console(host, c.display);
        tools::ScreenGeometry geometry;
        tools::applyAdapter(console, c.code, geometry);
        EXPECT_EQ(console.screenMode(), c.mode);
        EXPECT_EQ(console.screen().columns(), 80);
        EXPECT_EQ(console.screen().rows(), c.rows);
        EXPECT_EQ(geometry.pixelHeight, c.geometry.pixelHeight);
        EXPECT_EQ(geometry.verticalScale, c.geometry.verticalScale);
        EXPECT_EQ(geometry.rowScale, c.geometry.rowScale);
        EXPECT_EQ(console.biosWrites(), c.biosWrites);
        EXPECT_EQ(console::adapterOfCode(c.code)->screenMode, c.mode);
    }
    // The single-precision constants lie slightly above their decimals.
    EXPECT_GT(double{2.4f}, 2.4);
    EXPECT_GT(double{1.2f}, 1.2);
    EXPECT_GT(double{1.74f}, 1.74);
}

TEST(ApplyAdapter, RaisesCaseElseForAnUnknownCodeWithoutTouchingTheScreen) {
    for (int code : {0, 5, -1, 12}) {
        SCOPED_TRACE(code);
        NoKeysHost host;
        console::Console console(host, console::Adapter::vga);
        // Values that no adapter has, so a height still at 1 afterwards shows that the refused
        // call did not set it.
        tools::ScreenGeometry geometry{1, 2, 3};
        EXPECT_EQ(errorOf([&] { tools::applyAdapter(console, code, geometry); }),
                  base::error::caseElseExpected);
        EXPECT_EQ(console.screenMode(), 0);
        EXPECT_EQ(geometry.pixelHeight, 1);
        EXPECT_TRUE(console.biosWrites().empty());
        // An unknown code gives a null pointer, so the result must be checked before use unless
        // the code is known to be in the table.
        EXPECT_EQ(console::adapterOfCode(code), nullptr);
    }
}

TEST(ApplyAdapter, RaisesIllegalFunctionCallWhenTheDisplayLacksTheMode) {
    struct Case {
        int code;
        console::Adapter display;
    };
    // These codes are all in the table, but the display cannot show their modes: 12 on the EGA, 9
    // on the CGA, 3 on the VGA, 2 on the Hercules or with no display. That is a different error
    // from the one for an unknown code.
    for (const Case& c : {Case{3, console::Adapter::ega}, Case{2, console::Adapter::cga},
                          Case{4, console::Adapter::vga}, Case{1, console::Adapter::hercules},
                          Case{1, console::Adapter::none}}) {
        SCOPED_TRACE(c.code);
        NoKeysHost host;
        console::Console console(host, c.display);
        tools::ScreenGeometry geometry;
        EXPECT_EQ(errorOf([&] { tools::applyAdapter(console, c.code, geometry); }),
                  base::error::illegalFunctionCall);
    }
}

} // namespace
