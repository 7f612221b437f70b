#pragma once
// The PC keyboard as the console's key read reports it, in one place: the hosts map their
// own events onto these keys, key scripts name them, and the field editors and the
// commands compare with them.
//
// A key with a character code is that one character: a printable character, Enter 13,
// Backspace 8, Tab 9, Esc 27, or Ctrl with a letter, 1 for A to 26 for Z (Ctrl+C 3). A key
// without a character code has code 0 and a PC scan code instead (F1 59, Up 72).
#include <cstdint>
#include <string>
#include <string_view>

namespace pendulum::console {

// One key as the key read returns it, or no key. A plain value of two bytes: hosts queue
// it, the run loop and the field editors compare it, nothing allocates for it.
class Key {
public:
    // No key: what a read returns when none is waiting.
    constexpr Key() = default;

    // The key of character code `code`; no key for code 0.
    static constexpr Key character(char code) { return Key(code, 0); }
    // The key without a character code that has PC scan code `scanCode`; no key for 0.
    static constexpr Key extended(std::uint8_t scanCode) { return Key(0, scanCode); }

    constexpr bool none() const { return code_ == 0 && scanCode_ == 0; }
    constexpr explicit operator bool() const { return !none(); }
    // The character code; 0 for a key without one (and for no key).
    constexpr char code() const { return code_; }
    // The PC scan code of a key without a character code; 0 otherwise.
    constexpr std::uint8_t scanCode() const { return scanCode_; }

    // The key as commands compare it: the letters a to z upper-cased, nothing else changed.
    constexpr Key upperCased() const {
        return code_ >= 'a' && code_ <= 'z' ? character(static_cast<char>(code_ - 'a' + 'A')) : *this;
    }

    friend constexpr bool operator==(Key, Key) = default;

private:
    constexpr Key(char code, std::uint8_t scanCode) : code_(code), scanCode_(code == 0 ? scanCode : 0) {}

    char code_ = 0;
    std::uint8_t scanCode_ = 0;
};

namespace key {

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

// The keys with a character code that prints nothing.
inline constexpr Key enter = Key::character(code::enter);
inline constexpr Key backspace = Key::character(code::backspace);
inline constexpr Key tab = Key::character(code::tab);
inline constexpr Key escape = Key::character(code::escape);
inline constexpr Key ctrlC = Key::character(code::ctrlC);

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

// The key of a named key.
constexpr Key of(const NamedKey& named) {
    return named.code != 0 ? Key::character(named.code) : Key::extended(named.scanCode);
}
// The key a name stands for; no key when no key has that name.
Key named(std::string_view name);

// Text as commands compare it: the letters a to z upper-cased, nothing else changed.
std::string upperCased(std::string text);

} // namespace key
} // namespace pendulum::console
