// The page's keydown events as the program's keys.
#include <gtest/gtest.h>

#include <string>

#include "console/keys.hpp"
#include "hosts/web/web_keys.hpp"

using pendulum::console::key::extended;
using pendulum::hosts::keyOfKeyDown;

TEST(WebKeys, PageKeysBecomeThePcKeys) {
    const struct {
        const char* key;
        bool control, alt;
        std::string expected;
    } cases[] = {
        // characters, as the layout makes them
        {"a", false, false, "a"}, {"N", false, false, "N"}, {"+", false, false, "+"},
        {" ", false, false, " "}, {"7", false, false, "7"}, {"~", false, false, "~"},
        {"@", true, true, "@"}, // AltGr on many layouts
        // keys with a character code
        {"Enter", false, false, "\r"}, {"Backspace", false, false, "\b"},
        {"Tab", false, false, "\t"}, {"Escape", false, false, "\x1b"},
        // Ctrl+letter is the control character
        {"c", true, false, "\x03"}, {"C", true, false, "\x03"}, {"a", true, false, "\x01"},
        {"z", true, false, "\x1a"},
        // keys without a character code: the PC's two characters
        {"F1", false, false, extended(59)}, {"F10", false, false, extended(68)},
        {"ArrowUp", false, false, extended(72)}, {"ArrowDown", false, false, extended(80)},
        {"ArrowLeft", false, false, extended(75)}, {"ArrowRight", false, false, extended(77)},
        {"Home", false, false, extended(71)}, {"End", false, false, extended(79)},
        {"PageUp", false, false, extended(73)}, {"PageDown", false, false, extended(81)},
        {"Insert", false, false, extended(82)}, {"Delete", false, false, extended(83)},
        // keys the program has no code for
        {"F11", false, false, ""}, {"Shift", false, false, ""}, {"Control", true, false, ""},
        {"CapsLock", false, false, ""}, {"1", true, false, ""}, {"Enter", true, false, ""},
        {"é", false, false, ""}, {"Unidentified", false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyOfKeyDown(c.key, c.control, c.alt, false), c.expected)
            << c.key << (c.control ? " with Ctrl" : "") << (c.alt ? " with Alt" : "");
}

TEST(WebKeys, KeysWithTheCommandKeyAreLeftToTheBrowser) {
    EXPECT_EQ(keyOfKeyDown("c", false, false, true), "");
    EXPECT_EQ(keyOfKeyDown("r", false, false, true), "");
    EXPECT_EQ(keyOfKeyDown("F5", false, false, true), "");
}
