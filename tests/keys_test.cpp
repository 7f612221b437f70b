// The PC keys as the key read reports them: every named key with its PC code, Ctrl with a
// letter, the key value itself and the upper-casing commands compare with.
#include "console/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/keys.hpp"

namespace {

using namespace pendulum::console;

// The two numbers a key must report; in each row of the tables below exactly one of them is
// nonzero.
struct PcCode {
    int code;     // the character code, 0 for a key without one
    int scanCode; // the scan code of a key without a character code, else 0
};

TEST(PcKeys, NamedKeysGiveTheirPcCodes) {
    const std::vector<std::pair<std::string, PcCode>> cases = {
        {"Enter", {13, 0}}, {"Backspace", {8, 0}}, {"Tab", {9, 0}},   {"Esc", {27, 0}},
        {"Space", {32, 0}}, {"CtrlC", {3, 0}},     {"Up", {0, 72}},   {"Down", {0, 80}},
        {"Left", {0, 75}},  {"Right", {0, 77}},    {"Home", {0, 71}}, {"End", {0, 79}},
        {"PgUp", {0, 73}},  {"PgDn", {0, 81}},     {"Ins", {0, 82}},  {"Del", {0, 83}},
        {"F1", {0, 59}},    {"F2", {0, 60}},       {"F3", {0, 61}},   {"F4", {0, 62}},
        {"F5", {0, 63}},    {"F6", {0, 64}},       {"F7", {0, 65}},   {"F8", {0, 66}},
        {"F9", {0, 67}},    {"F10", {0, 68}},
    };
    // The loop checks only the names listed above, so this count makes the test fail when a named
    // key is added without a row here.
    ASSERT_EQ(std::size(key::namedKeys), cases.size());
    for (const auto& [name, pc] : cases) {
        SCOPED_TRACE(name);
        const Key k = key::named(name);
        EXPECT_FALSE(k.none());
        EXPECT_EQ(int(k.code()), pc.code);
        EXPECT_EQ(int(k.scanCode()), pc.scanCode);
    }
    // A name that is not in the table gives the none key, so a caller can tell a misspelt name by
    // `none()`.
    EXPECT_TRUE(key::named("Return").none());
    EXPECT_TRUE(key::named("enter").none()) << "names are compared exactly";
    EXPECT_TRUE(key::named("").none());
    // The constants must agree with the same codes as the names. F10 is 58 + 10 = 68, but F11 and
    // F12 do not carry on at 69 and 70: they are 133 and 134.
    const std::vector<std::pair<Key, PcCode>> constants = {
        {key::enter, {13, 0}},  {key::backspace, {8, 0}}, {key::tab, {9, 0}},
        {key::escape, {27, 0}}, {key::ctrlC, {3, 0}},     {Key::extended(key::scan::function(10)), {0, 68}},
        {Key::extended(key::scan::f11), {0, 133}},        {Key::extended(key::scan::f12), {0, 134}},
    };
    for (const auto& [k, pc] : constants) {
        EXPECT_EQ(int(k.code()), pc.code);
        EXPECT_EQ(int(k.scanCode()), pc.scanCode);
    }
}

// Either case of a letter gives the same code, counted from 1: 'C' is the third letter and gives
// 3, 'z' and 'Z' both give 26.
TEST(PcKeys, CtrlWithALetterGivesItsPlaceInTheAlphabet) {
    EXPECT_EQ(key::control('a'), 1);
    EXPECT_EQ(key::control('C'), 3);
    EXPECT_EQ(key::control('l'), 12);
    EXPECT_EQ(key::control('z'), 26);
    EXPECT_EQ(key::control('Z'), 26);
}

TEST(PcKeys, AKeyIsACharacterOrAScanCodeNeverBoth) {
    EXPECT_TRUE(Key().none());
    EXPECT_FALSE(Key());
    EXPECT_TRUE(Key::character('\0').none()) << "code 0 alone is no key";
    EXPECT_TRUE(Key::extended(0).none());
    // Character code 0, scan code 0 and the default key are one value, so comparing with `Key()`
    // and calling `none()` agree.
    EXPECT_EQ(Key::character('\0'), Key());

    const Key a = Key::character('a');
    EXPECT_TRUE(a);
    EXPECT_EQ(a.code(), 'a');
    EXPECT_EQ(int(a.scanCode()), 0);

    // F1 and ';' (59) share a number and are different keys, as are Up and 'H' (72).
    const Key f1 = Key::extended(59);
    EXPECT_EQ(int(f1.code()), 0);
    EXPECT_EQ(int(f1.scanCode()), 59);
    EXPECT_NE(f1, Key::character(';'));
    EXPECT_NE(Key::extended(72), Key::character('H'));
    // Keys are equal by value, however they were made: a scan code of 72 is the named Up key, and
    // character code 3 is Ctrl+C.
    EXPECT_EQ(Key::extended(72), key::named("Up"));
    EXPECT_EQ(Key::character(3), key::named("CtrlC"));
    // One byte for the character code and one for the scan code; a further member would stop the
    // build here.
    static_assert(sizeof(Key) == 2, "a key is a two-byte value");
}

// Only a to z change. '{' comes directly after 'z' in ASCII and must stay, as must the byte E9
// outside ASCII. A key with a scan code keeps it, and no key stays no key.
TEST(PcKeys, CommandsCompareWithTheLettersUpperCasedOnly) {
    const std::vector<std::pair<Key, Key>> keys = {
        {Key::character('e'), Key::character('E')}, {Key::character('E'), Key::character('E')},
        {Key::character('z'), Key::character('Z')}, {Key::character('+'), Key::character('+')},
        {Key::character('\xE9'), Key::character('\xE9')}, {Key::character('{'), Key::character('{')},
        {Key::extended(59), Key::extended(59)},           {Key(), Key()},
    };
    for (const auto& [k, upper] : keys) EXPECT_EQ(k.upperCased(), upper);
    // The text form follows the same rule character by character, so '+' and bytes outside ASCII
    // pass through and empty text stays empty.
    EXPECT_EQ(key::upperCased("e+z"), "E+Z");
    EXPECT_EQ(key::upperCased("\xE9"), "\xE9");
    EXPECT_EQ(key::upperCased(""), "");
}

} // namespace
