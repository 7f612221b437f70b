#pragma once
// Whether a key is one the console's key read can return: one character with a character
// code (1 to 126: printable ASCII, Enter, Backspace, Tab, Esc, Ctrl with a letter), or
// code 0 and the scan code of a key without one (console/keys.hpp, F11 and F12 included).
#include <algorithm>
#include <iterator>
#include <string_view>

#include "console/keys.hpp"

namespace pendulum::fuzz {

inline bool isPcKey(std::string_view key) {
    namespace k = console::key;
    if (key.size() == 1) return key[0] >= 1 && key[0] <= 126;
    if (key.size() != 2 || key[0] != '\0') return false;
    const auto scanCode = static_cast<std::uint8_t>(key[1]);
    if (scanCode == k::scan::f11 || scanCode == k::scan::f12) return true;
    return std::any_of(std::begin(k::namedKeys), std::end(k::namedKeys),
                       [&](const k::NamedKey& named) { return named.code == 0 && named.scanCode == scanCode; });
}

} // namespace pendulum::fuzz
