#pragma once
// The PC keyboard as the console's key read reports it, in one place: the hosts map their
// own events onto these keys, key scripts name them, and the field editors and the
// commands compare with them.
//
// A key with a character code is that one character: a printable character, Enter 13,
// Backspace 8, Tab 9, Esc 27, or Ctrl with a letter, 1 for A to 26 for Z (Ctrl+C 3). A key
// without a character code is two characters: code 0, then the PC scan code.
#include <cstdint>
#include <string>
#include <string_view>

namespace pendulum::console::key {

// Character codes of the keys that print nothing.
namespace code {
inline constexpr char ctrlC = 3;
inline constexpr char backspace = 8;
inline constexpr char tab = 9;
inline constexpr char enter = 13;
inline constexpr char escape = 27;
} // namespace code

// Ctrl with a letter (a..z or A..Z): its code, 1 to 26.
constexpr char control(char letter) {
    return static_cast<char>((letter >= 'a' ? letter - 'a' : letter - 'A') + 1);
}

// PC scan codes of the keys without a character code.
namespace scan {
inline constexpr std::uint8_t f1 = 59; // F2 to F10 follow, 60 to 68
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pageUp = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pageDown = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t f11 = 133; // the enhanced keyboard's F11 and F12
inline constexpr std::uint8_t f12 = 134;
// F1 to F10, for n 1 to 10.
constexpr std::uint8_t function(int n) {
    return static_cast<std::uint8_t>(f1 + n - 1);
}
} // namespace scan

// A key without a character code: "\0" followed by its scan code.
std::string extended(std::uint8_t scanCode);

// The keys with a character code that prints nothing, as the key read returns them.
inline const std::string enter(1, code::enter);
inline const std::string backspace(1, code::backspace);
inline const std::string tab(1, code::tab);
inline const std::string escape(1, code::escape);
inline const std::string ctrlC(1, code::ctrlC);

// A key as key scripts name it.
struct NamedKey {
    std::string_view name; // "Enter", "F1"
    char code;             // its character code; 0 for a key without one
    std::uint8_t scanCode; // of a key without a character code; 0 otherwise
};

inline constexpr NamedKey namedKeys[] = {
    {"Enter", code::enter, 0},
    {"Backspace", code::backspace, 0},
    {"Tab", code::tab, 0},
    {"Esc", code::escape, 0},
    {"Space", ' ', 0},
    {"CtrlC", code::ctrlC, 0},
    {"Up", 0, scan::up},
    {"Down", 0, scan::down},
    {"Left", 0, scan::left},
    {"Right", 0, scan::right},
    {"Home", 0, scan::home},
    {"End", 0, scan::end},
    {"PgUp", 0, scan::pageUp},
    {"PgDn", 0, scan::pageDown},
    {"Ins", 0, scan::insert},
    {"Del", 0, scan::del},
    {"F1", 0, scan::function(1)},
    {"F2", 0, scan::function(2)},
    {"F3", 0, scan::function(3)},
    {"F4", 0, scan::function(4)},
    {"F5", 0, scan::function(5)},
    {"F6", 0, scan::function(6)},
    {"F7", 0, scan::function(7)},
    {"F8", 0, scan::function(8)},
    {"F9", 0, scan::function(9)},
    {"F10", 0, scan::function(10)},
};

// What the key read returns for a named key.
std::string of(const NamedKey& named);
// The key a name stands for; "" when no key has that name.
std::string named(std::string_view name);

// The key as commands compare it: the letters a to z upper-cased, nothing else changed.
std::string upperCased(std::string key);

} // namespace pendulum::console::key
