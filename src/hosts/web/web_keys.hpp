#pragma once
// The page's keys as the PC keys of console/keys.hpp. Plain C++, so it is tested in every
// build, not only in the browser's.
#include <array>
#include <string>
#include <string_view>

#include "console/keys.hpp"

namespace pendulum::hosts {

// The names a keydown event gives the keys without a printable character, and the names
// console/keys.hpp gives the same keys.
struct PageKeyName {
    std::string_view page;
    std::string_view pc;
};
inline constexpr std::array<PageKeyName, 24> pageKeyNames{{
    {"Enter", "Enter"},     {"Backspace", "Backspace"}, {"Tab", "Tab"},
    {"Escape", "Esc"},      {"ArrowUp", "Up"},          {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},  {"ArrowRight", "Right"},    {"Home", "Home"},
    {"End", "End"},         {"PageUp", "PgUp"},         {"PageDown", "PgDn"},
    {"Insert", "Ins"},      {"Delete", "Del"},          {"F1", "F1"},
    {"F2", "F2"},           {"F3", "F3"},               {"F4", "F4"},
    {"F5", "F5"},           {"F6", "F6"},               {"F7", "F7"},
    {"F8", "F8"},           {"F9", "F9"},               {"F10", "F10"},
}};

// The key a keydown event names (its `key`: "a", "Enter", "ArrowUp", "F1", so characters
// follow the layout the user types on) with its modifiers, as the program's key: one
// character, the PC's two characters for a key without a character code, or "" for a key
// the program has no code for, which the browser keeps. Ctrl with a letter is the control
// character 1 to 26; AltGr (Ctrl and Alt together) gives the character it makes; with the
// command key (meta) the key belongs to the browser.
inline std::string keyOfKeyDown(std::string_view key, bool control, bool alt, bool meta) {
    if (meta) return {};
    if (key.size() == 1) {
        const char c = key[0];
        if (c < ' ' || c > '~') return {};
        if (control && !alt) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            return letter ? std::string(1, console::key::control(c)) : std::string();
        }
        return std::string(key);
    }
    if (control || alt) return {};
    for (const PageKeyName& name : pageKeyNames)
        if (name.page == key) return console::key::named(name.pc);
    return {};
}

} // namespace pendulum::hosts
