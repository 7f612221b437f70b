// The page's keydown events as the program's keys, and the keys the browser keeps.
#include <gtest/gtest.h>

#include <string>

#include "console/keys.hpp"
#include "hosts/web/web_keys.hpp"
#include "support/keys.hpp"

using pendulum::testing_support::pcText;
using pendulum::hosts::keyOfKeyDown;
using pendulum::hosts::pageHostKeyOf;
using pendulum::hosts::PageHostKey;

namespace {

// A key without a character code: code 0, then the PC's scan code.
std::string extended(int scanCode) { return std::string{'\0', char(scanCode)}; }

} // namespace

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
        {"Escape", false, false, "\x1b"},
        // Ctrl+C, which ends the program from a field
        {"c", true, false, "\x03"}, {"C", true, false, "\x03"},
        // keys without a character code: the PC's two characters
        {"ArrowUp", false, false, extended(72)}, {"ArrowDown", false, false, extended(80)},
        {"ArrowLeft", false, false, extended(75)}, {"ArrowRight", false, false, extended(77)},
        {"Home", false, false, extended(71)}, {"End", false, false, extended(79)},
        {"PageUp", false, false, extended(73)}, {"PageDown", false, false, extended(81)},
        {"Insert", false, false, extended(82)}, {"Delete", false, false, extended(83)},
        // keys the program has no code for
        {"Shift", false, false, ""}, {"Control", true, false, ""}, {"CapsLock", false, false, ""},
        {"é", false, false, ""}, {"Unidentified", false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pcText(keyOfKeyDown(c.key, c.control, c.alt, false)), c.expected)
            << c.key << (c.control ? " with Ctrl" : "") << (c.alt ? " with Alt" : "");
}

TEST(WebKeys, TheBrowsersKeysAndShortcutsStayWithTheBrowser) {
    const struct {
        const char* key;
        bool control, alt, meta;
    } cases[] = {
        // focus, reload, find, address bar, print, save, bookmark, source, tabs, zoom
        {"Tab", false, false, false}, {"F5", false, false, false}, {"r", true, false, false},
        {"R", true, false, false},    {"f", true, false, false},   {"l", true, false, false},
        {"p", true, false, false},    {"s", true, false, false},   {"d", true, false, false},
        {"u", true, false, false},    {"Tab", true, false, false}, {"+", true, false, false},
        {"-", true, false, false},    {"0", true, false, false},   {"1", true, false, false},
        // developer tools, the other function keys, the menu
        {"F12", false, false, false}, {"I", true, false, false},  {"F1", false, false, false},
        {"F3", false, false, false},  {"F6", false, false, false}, {"F10", false, false, false},
        {"F11", false, false, false}, {"e", false, true, false},  {"E", false, true, false},
        {"f", false, true, false},    {"Enter", true, false, false}, {"ArrowLeft", false, true, false},
        // Ctrl+Alt with a letter is a shortcut, not AltGr
        {"t", true, true, false},
        // the command key
        {"c", false, false, true},    {"r", false, false, true},   {"F5", false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pcText(keyOfKeyDown(c.key, c.control, c.alt, c.meta)), "")
            << c.key << (c.control ? " with Ctrl" : "") << (c.alt ? " with Alt" : "")
            << (c.meta ? " with the command key" : "");
}

TEST(WebKeys, CtrlCOverSelectedTextIsTheBrowsersCopy) {
    EXPECT_EQ(pcText(keyOfKeyDown("c", true, false, false, true)), "");
    EXPECT_EQ(pcText(keyOfKeyDown("c", true, false, false, false)), "\x03");
    EXPECT_EQ(pcText(keyOfKeyDown("a", false, false, false, true)), "a") << "only the copy is the browser's";
}

TEST(WebKeys, SSavesAPictureAndAltEnterTogglesFullScreen) {
    EXPECT_EQ(pageHostKeyOf("s", false, false, false), PageHostKey::SavePicture);
    EXPECT_EQ(pageHostKeyOf("S", false, false, false), PageHostKey::SavePicture);
    EXPECT_EQ(pageHostKeyOf("Enter", false, true, false), PageHostKey::FullScreen);
    EXPECT_EQ(pageHostKeyOf("s", true, false, false), PageHostKey::None) << "Ctrl+S is the browser's";
    EXPECT_EQ(pageHostKeyOf("F12", false, false, false), PageHostKey::None);
    EXPECT_EQ(pageHostKeyOf("Enter", false, false, false), PageHostKey::None);
    EXPECT_EQ(pageHostKeyOf("Enter", false, true, true), PageHostKey::None);
}
