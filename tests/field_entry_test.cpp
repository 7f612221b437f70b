// The field editors, driven by a queue of keys: the value they return, and what the row
// and the cursor show while and after editing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "support/key_queue_host.hpp"
#include "tools/field_entry.hpp"

using namespace pendulum;
using console::key::backspace;
using console::key::ctrlC;
using console::key::enter;
using console::key::escape;
using console::key::tab;
using testing_support::ch;
using testing_support::noKey;
using testing_support::typed;
using testing_support::operator+;

namespace {

// The prompt is placed on this row and the snapshots are taken from it, so an editor that moved to
// another row shows up in the cursor checks.
constexpr int answerRow = 5;

// The answer row as it stood at a key read, fillers shown as '#'.
struct RowSnapshot {
    std::string row;
    int cursorRow;
    int cursorColumn;
};

// Works on its own copy and swaps one character for one, so positions in the result are still
// screen columns. It relies on the prompts having no '#' of their own.
std::string readable(std::string row) {
    for (char& c : row) {
        if (c == tools::fieldFiller) c = '#';
    }
    return row;
}

// A prompt on the answer row with the field right after it, as every caller does.
struct Field {
    // The hook below captures `this`, so a Field must stay where it was built; a copy or a moved
    // one would record into the old object.
    explicit Field(const std::vector<console::Key>& keys, const std::string& prompt)
        : host(keys), console(host, console::Adapter::vga) {
        // The answer row at every read.
        host.onRead = [this](const console::Screen& screen) {
            // Runs at each key read, also at one that finds no key. Snapshot i therefore shows the
            // row before key i takes effect, with all keys before it applied.
            seen.push_back({readable(screen.textRow(answerRow)), screen.cursorRow(), screen.cursorColumn()});
        };
        console.setMode(12);
        console.locate(answerRow, 1);
        // Printing without a line end leaves the cursor on the first cell of the field, which is
        // where the editors start.
        console.print(prompt);
    }
    std::string row() const { return readable(console.screen().textRow(answerRow)); }
    // Cuts the row to its first `width` columns, so that expected texts need not spell out all the
    // blanks up to the right edge.
    std::string row(std::size_t width) const { return row().substr(0, width); }
    int column() const { return console.cursorColumn(); }

    // Members are built in the order they are declared, so the host has to stand before the
    // console that is given it.
    testing_support::KeyQueueHost host;
    console::Console console;
    std::vector<RowSnapshot> seen;
};

// The blank that closes this prompt matters: a default is printed one column to the left, so its
// sign place falls on that blank.
const std::string realPrompt = "Step size = "; // field in columns 13 to 20
const std::string digitPrompt = "Graphics adapter = "; // field in column 20
const std::string yesNoPrompt = "Do you want to continue (Y or N) ? "; // field in column 36

// Keys that no field acts on: letters, blanks, signs, Esc, Tab, keys without a character
// code, among them keys whose scan code happens to be a digit, a point or a letter.
const std::vector<console::Key> inertKeys = {
    ch('a'), ch('Z'), ch('q'), ch(' '), ch('+'), ch(','), escape, tab,
    console::Key::extended(72), console::Key::extended(80), console::Key::extended(59), console::Key::extended(68),
    console::Key::extended('1'), console::Key::extended('.'), console::Key::extended('Y'), console::Key::extended('-'),
};

// Twenty-four columns are the prompt with 12, the field with 8 and 4 more, so a character written
// just past the field is noticed.
struct RealCase {
    const char* what;
    std::vector<console::Key> keys;
    float value;
    std::string row; // the answer row after Enter, up to column 24
    // After typed text this is 21, the column behind the eight-cell field, however short the text
    // was.
    int column;      // the cursor after Enter
};

TEST(InputReal, ReturnsTheTypedValueAndLeavesTheRowClean) {
    // In the first case the default is printed from column 12 with a blank on either side, 6
    // columns in all, and the cursor ends 9 columns further: 12 + 6 + 9 = 27. In the others a lone
    // sign or point counts as an entry, so it gives 0 and not the default 7.01.
    const std::vector<RealCase> cases = {
        {"Enter alone shows the default one column left", {enter}, 7.01f,
         "Step size = 7.01        ", 12 + 6 + 9},
        {"a minus sign alone is 0", typed("-") + std::vector{enter}, 0.0f,
         "Step size = -           ", 21},
        {"a point alone is 0", typed(".") + std::vector{enter}, 0.0f,
         "Step size = .           ", 21},
        {"minus and point are 0", typed("-.") + std::vector{enter}, 0.0f,
         "Step size = -.          ", 21},
        {"minus, point, 5", typed("-.5") + std::vector{enter}, -0.5f,
         "Step size = -.5         ", 21},
        {"a text ending in a point is the whole number", typed("5.") + std::vector{enter}, 5.0f,
         "Step size = 5.          ", 21},
        {"eight digits are taken, a ninth is not", typed("123456789") + std::vector{enter},
         12345678.0f, "Step size = 12345678    ", 21},
        {"after six characters a point is taken", typed("123456.7") + std::vector{enter},
         123456.7f, "Step size = 123456.7    ", 21},
        {"after seven characters a point is not, a digit is", typed("1234567.8") + std::vector{enter},
         12345678.0f, "Step size = 12345678    ", 21},
        {"a second point is ignored", typed("1.5.2") + std::vector{enter}, 1.52f,
         "Step size = 1.52        ", 21},
        {"a minus after a character is ignored", typed("1-2-") + std::vector{enter}, 12.0f,
         "Step size = 12          ", 21},
        {"a minus sign in front", typed("-2.25") + std::vector{enter}, -2.25f,
         "Step size = -2.25       ", 21},
        {"Backspace removes the last character", typed("1.5") + std::vector{backspace, backspace}
                                                      + std::vector{enter},
         1.0f, "Step size = 1           ", 21},
        {"keys without effect change nothing", inertKeys + typed("3") + inertKeys + std::vector{enter},
         3.0f, "Step size = 3           ", 21},
        {"reads that find no key are waited through", {noKey, noKey, ch('4'), noKey, noKey, enter}, 4.0f,
         "Step size = 4           ", 21},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.what);
        Field field(c.keys, realPrompt);
        EXPECT_EQ(tools::inputReal(field.console, 7.01f), c.value);
        EXPECT_EQ(field.row(24), c.row);
        EXPECT_EQ(field.column(), c.column);
        EXPECT_EQ(field.console.cursorRow(), answerRow);
        // An empty queue shows that the editor took each key up to Enter and did not return early.
        EXPECT_TRUE(field.host.keys.empty());
    }
}

TEST(InputReal, DefaultsOfAnyLengthLeaveNoFillerBehind) {
    // The negative default puts its minus on the blank of the prompt, "=-.02". The last one is 10
    // characters wide and runs over the end of the eight-cell field, so its expected row is longer
    // than the rest.
    const std::vector<std::pair<float, std::string>> cases = {
        {1.0f, "Step size = 1           "},
        {0.5f, "Step size = .5          "},
        {-0.02f, "Step size =-.02         "},
        {1234567.0f, "Step size = 1234567     "},
        {1.5625e-4f, "Step size = 1.5625E-04           "},
    };
    for (const auto& [value, row] : cases) {
        SCOPED_TRACE(row);
        Field field({enter}, realPrompt);
        EXPECT_EQ(tools::inputReal(field.console, value), value);
        EXPECT_EQ(field.row(row.size()), row);
        // Searches the whole row, including the columns behind the text compared above.
        EXPECT_EQ(field.row().find('#'), std::string::npos);
    }
}

TEST(InputReal, ShowsEachEditOnTheRow) {
    // Each key read sees the row as the keys before it left it.
    Field field(typed("1.5") + std::vector<console::Key>{backspace, noKey, backspace, noKey, enter}, realPrompt);
    tools::inputReal(field.console, 7.01f);
    const std::vector<RowSnapshot>& seen = field.seen;
    // Three typed keys, two Backspaces, two empty reads and Enter make eight reads. The assertion
    // stops the test here if there are fewer, since the loop below indexes into the snapshots.
    ASSERT_EQ(seen.size(), 8u);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Step size = ########", 13}, // the empty field, cursor on its first cell
        {"Step size = 1#######", 14},
        {"Step size = 1.######", 15},
        {"Step size = 1.5#####", 16},
        {"Step size = 1.######", 15}, // Backspace: a filler where the 5 was, cursor on it
        {"Step size = 1.######", 15},
        {"Step size = 1#######", 14},
    };
    // Seven of the eight snapshots are compared. The one left out belongs to the read of Enter,
    // after an empty read that had nothing to change.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].row.substr(0, 20), expected[i].first);
        EXPECT_EQ(seen[i].cursorColumn, expected[i].second);
        EXPECT_EQ(seen[i].cursorRow, answerRow);
    }
}

TEST(FieldEntry, BackspaceOnAnEmptyFieldLeavesTheCursorOnTheFirstCell) {
    // The wrappers drop the returned values and give the three editors one signature, so the same
    // keys can be run through each.
    const std::vector<std::pair<std::string, std::function<void(console::Console&)>>> routines = {
        {realPrompt, [](console::Console& c) { tools::inputReal(c, 1.0f); }},
        {digitPrompt, [](console::Console& c) { tools::inputDigit(c, 3); }},
        {yesNoPrompt, [](console::Console& c) { tools::inputYesNo(c, "Y"); }},
    };
    for (const auto& [prompt, edit] : routines) {
        SCOPED_TRACE(prompt);
        Field field({backspace, backspace, noKey, enter}, prompt);
        edit(field.console);
        // Columns count from 1, so the field begins one past the length of the prompt.
        const int firstCell = static_cast<int>(prompt.size()) + 1;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(field.seen[i].cursorColumn, firstCell);
            // A Backspace that stepped out of the field would wipe the closing blank of the prompt
            // or more.
            EXPECT_EQ(field.seen[i].row.substr(0, prompt.size()), prompt);
        }
        // String positions count from 0, so the length of the prompt is the index of the field's
        // first cell, which must hold its filler again.
        EXPECT_EQ(field.seen[3].row[prompt.size()], '#');
    }
}

struct DigitCase {
    const char* what;
    std::vector<console::Key> keys;
    std::int16_t value;
    std::string row; // up to column 22
    int column;
};

TEST(InputDigit, ReturnsOneDigitOrTheDefault) {
    // Tracing the fourth case: 7 is taken, 1 is ignored, Backspace removes the 7, 0 is taken and 5
    // ignored. The result 0 also shows that a typed zero is not mistaken for an empty field.
    const std::vector<DigitCase> cases = {
        {"Enter alone shows the default one column left", {enter}, 3, "Graphics adapter = 3  ", 22},
        {"one digit", typed("2") + std::vector{enter}, 2, "Graphics adapter = 2  ", 21},
        {"further digits are ignored", typed("719") + std::vector{enter}, 7, "Graphics adapter = 7  ", 21},
        {"Backspace empties the field for a new digit",
         typed("71") + std::vector{backspace} + typed("05") + std::vector{enter}, 0,
         "Graphics adapter = 0  ", 21},
        {"points and signs are no digits", typed("-.") + inertKeys + typed("9") + std::vector{enter},
         9, "Graphics adapter = 9  ", 21},
    };
    for (const DigitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Field field(c.keys, digitPrompt);
        EXPECT_EQ(tools::inputDigit(field.console, 3), c.value);
        EXPECT_EQ(field.row(22), c.row);
        // A typed digit leaves the cursor at 21, right after the field. The default is printed
        // from column 19 as blank, digit, blank, and leaves it at 22.
        EXPECT_EQ(field.column(), c.column);
        EXPECT_EQ(field.console.cursorRow(), answerRow);
    }
}

TEST(InputDigit, ShowsANegativeDefaultWithItsSignOnThePromptBlank) {
    Field field({enter}, digitPrompt);
    // The default is handed back as it is, even though the user could not type a minus here.
    EXPECT_EQ(tools::inputDigit(field.console, -4), -4);
    EXPECT_EQ(field.row(22), "Graphics adapter =-4  ");
}

// The row is compared up to column 37, one past the single cell of the field, to catch a second
// letter written there.
struct YesNoCase {
    const char* what;
    std::vector<console::Key> keys;
    std::string defaultValue;
    std::string value;
    std::string row; // up to column 37
};

TEST(InputYesNo, ReturnsUpperCaseLettersOrTheDefaultAndEndsTheLine) {
    const std::string prompt = yesNoPrompt;
    // A default is neither checked nor put in upper case: "maybe" comes back whole, and the row
    // shows "ma" because the comparison ends after two of its letters.
    const std::vector<YesNoCase> cases = {
        {"Enter alone prints the default on the field", {enter}, "Y", "Y", prompt + "Y "},
        {"the default is returned unchanged", {enter}, "maybe", "maybe", prompt + "ma"},
        {"y", typed("y") + std::vector{enter}, "Y", "Y", prompt + "Y "},
        {"n", typed("n") + std::vector{enter}, "Y", "N", prompt + "N "},
        {"N", typed("N") + std::vector{enter}, "Y", "N", prompt + "N "},
        {"after one letter the other is ignored", typed("yn") + std::vector{enter}, "Y", "Y",
         prompt + "Y "},
        {"Backspace makes room for the other letter",
         typed("n") + std::vector{backspace} + typed("y") + std::vector{enter}, "N", "Y",
         prompt + "Y "},
        {"other keys are ignored", typed("123") + inertKeys + typed("n") + std::vector{enter}, "Y",
         "N", prompt + "N "},
    };
    for (const YesNoCase& c : cases) {
        SCOPED_TRACE(c.what);
        Field field(c.keys, prompt);
        EXPECT_EQ(tools::inputYesNo(field.console, c.defaultValue), c.value);
        EXPECT_EQ(field.row(37), c.row);
        // Unlike the fields for numbers, which leave the cursor on the answer row, this one moves
        // on to the start of the next row.
        EXPECT_EQ(field.console.cursorRow(), answerRow + 1);
        EXPECT_EQ(field.column(), 1);
    }
}

TEST(FieldEntry, CtrlCEndsTheProgramInEveryField) {
    const std::vector<std::pair<std::string, std::function<void(console::Console&)>>> routines = {
        {realPrompt, [](console::Console& c) { tools::inputReal(c, 1.0f); }},
        {digitPrompt, [](console::Console& c) { tools::inputDigit(c, 3); }},
        {yesNoPrompt, [](console::Console& c) { tools::inputYesNo(c, "Y"); }},
    };
    for (const auto& [prompt, edit] : routines) {
        // Ctrl+C is tried on an untouched field and after a "1". The number fields have taken that
        // key by then, while the yes or no field has ignored it.
        for (const std::vector<console::Key>& keys :
             {std::vector<console::Key>{ctrlC, enter}, typed("1") + std::vector{ctrlC, enter}}) {
            SCOPED_TRACE(prompt);
            Field field(keys, prompt);
            try {
                edit(field.console);
                // This failure does not leave the test, so the remaining fields and key queues are
                // still tried.
                ADD_FAILURE() << "the field returned";
            } catch (const base::ProgramEnd& end) {
                EXPECT_EQ(end.status(), 0);
            }
            EXPECT_EQ(field.host.keys.size(), 1u); // Enter was never read
        }
    }
}

TEST(ConvertFieldText, ConvertsInDoubleToTheNearestSingle) {
    // Eight digits can exceed what a single holds. Near 1e8 singles are 8 apart, so 99999999
    // becomes 1.0e8; 16777217 is 2^24 + 1, halfway between two singles, and goes to the even one,
    // 16777216.
    const std::vector<std::pair<std::string, float>> cases = {
        {"-", 0.0f},          {".", 0.0f},          {"-.", 0.0f},
        {"5.", 5.0f},         {"-.5", -0.5f},       {".02", 0.02f},
        {"7.01", 7.01f},      {"1234.567", 1234.567f}, {"99999999", 1.0e8f},
        {"-9999999", -9999999.0f}, {"0.1", 0.1f},   {"16777217", 16777216.0f},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tools::convertFieldText(text), value);
    }
    // Minus zero compares equal to zero, so the table above could not tell them apart. The sign
    // bit is asked for directly, because a zero that kept its sign could print with a minus.
    EXPECT_FALSE(std::signbit(tools::convertFieldText("-0")));
    EXPECT_FALSE(std::signbit(tools::convertFieldText("-.")));
}

} // namespace
