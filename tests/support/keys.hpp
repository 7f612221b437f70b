#pragma once
// Keys for tests: typed text as keys, a key spelt as the PC spells it, and a key printed
// readably in a failure message.
#include <ostream>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace pendulum::console {

// How GoogleTest shows a key: 'a', code 13, scan code 59, or no key.
inline void PrintTo(Key key, std::ostream* out) {
    if (key.none()) {
        *out << "no key";
    } else if (key.code() > ' ' && key.code() < 127) {
        *out << '\'' << key.code() << '\'';
    } else if (key.code() != 0) {
        *out << "code " << int(key.code());
    } else {
        *out << "scan code " << int(key.scanCode());
    }
}

} // namespace pendulum::console

namespace pendulum::testing_support {

// The key as the PC's key read spells it, for comparing with literal codes: one character
// for a key with a character code, code 0 and the scan code for one without, "" for no key.
inline std::string pcText(console::Key key) {
    if (key.code() != 0) return std::string(1, key.code());
    if (key.scanCode() != 0) return std::string{'\0', static_cast<char>(key.scanCode())};
    return {};
}

// The key that the PC's key read spells as `text`; no key for "" and for any text that
// spells no key.
inline console::Key keyOfPcText(std::string_view text) {
    if (text.size() == 1) return console::Key::character(text[0]);
    if (text.size() == 2 && text[0] == '\0') return console::Key::extended(static_cast<std::uint8_t>(text[1]));
    return {};
}

// A read that finds no key.
inline constexpr console::Key noKey{};

// The key of character `c`.
inline console::Key ch(char c) {
    return console::Key::character(c);
}

// Each character of `text` as one key.
inline std::vector<console::Key> typed(const std::string& text) {
    std::vector<console::Key> keys;
    for (char c : text) keys.push_back(console::Key::character(c));
    return keys;
}

// The keys of `a`, then those of `b`.
inline std::vector<console::Key> operator+(std::vector<console::Key> a, const std::vector<console::Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace pendulum::testing_support
