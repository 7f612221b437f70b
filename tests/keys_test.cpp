// The PC keys as the key read reports them: every named key with its PC code, Ctrl with a
// letter, and the upper-casing commands compare with.
#include "console/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pendulum::console;

std::string extended(int scanCode) {
    return std::string(1, '\0') + char(scanCode);
}

TEST(PcKeys, NamedKeysGiveTheirPcCodes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Enter", "\r"},         {"Backspace", "\b"},    {"Tab", "\t"},
        {"Esc", "\x1b"},         {"Space", " "},         {"CtrlC", "\x03"},
        {"Up", extended(72)},    {"Down", extended(80)}, {"Left", extended(75)},
        {"Right", extended(77)}, {"Home", extended(71)}, {"End", extended(79)},
        {"PgUp", extended(73)},  {"PgDn", extended(81)}, {"Ins", extended(82)},
        {"Del", extended(83)},   {"F1", extended(59)},   {"F2", extended(60)},
        {"F3", extended(61)},    {"F4", extended(62)},   {"F5", extended(63)},
        {"F6", extended(64)},    {"F7", extended(65)},   {"F8", extended(66)},
        {"F9", extended(67)},    {"F10", extended(68)},
    };
    ASSERT_EQ(std::size(key::namedKeys), cases.size());
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(key::named(name), code);
    }
    EXPECT_EQ(key::named("Return"), "");
    EXPECT_EQ(key::named("enter"), "") << "names are compared exactly";
    EXPECT_EQ(key::enter, "\r");
    EXPECT_EQ(key::backspace, "\b");
    EXPECT_EQ(key::tab, "\t");
    EXPECT_EQ(key::escape, "\x1b");
    EXPECT_EQ(key::ctrlC, "\x03");
    EXPECT_EQ(key::extended(key::scan::function(10)), extended(68));
}

TEST(PcKeys, CtrlWithALetterGivesItsPlaceInTheAlphabet) {
    EXPECT_EQ(key::control('a'), 1);
    EXPECT_EQ(key::control('C'), key::code::ctrlC);
    EXPECT_EQ(key::control('z'), 26);
    EXPECT_EQ(key::control('Z'), 26);
}

TEST(PcKeys, CommandsCompareWithTheLettersUpperCasedOnly) {
    EXPECT_EQ(key::upperCased("e"), "E");
    EXPECT_EQ(key::upperCased("E"), "E");
    EXPECT_EQ(key::upperCased("+"), "+");
    EXPECT_EQ(key::upperCased("\xE9"), "\xE9");
    EXPECT_EQ(key::upperCased(key::named("F1")), key::named("F1"));
    EXPECT_EQ(key::upperCased(""), "");
}

} // namespace
