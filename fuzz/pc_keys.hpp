#pragma once
// Whether a key is one the console's key read can return: one character with a character
// code (1 to 126: printable ASCII, Enter, Backspace, Tab, Esc, Ctrl with a letter), or
// code 0 and the scan code of a key without one (console/keys.hpp, F11 and F12 included).
#include <algorithm>
#include <iterator>

#include "console/keys.hpp"

namespace pendulum::fuzz {

inline bool isPcKey(console::Key key) {
    namespace k = console::key;
    if (key.code() != 0) return key.code() >= 1 && key.code() <= 126;
    const std::uint8_t scanCode = key.scanCode();
    if (scanCode == 0) return false;
    if (scanCode == k::scan::f11 || scanCode == k::scan::f12) return true;
    return std::any_of(std::begin(k::namedKeys), std::end(k::namedKeys),
                       [&](const k::NamedKey& named) { return named.code == 0 && named.scanCode == scanCode; });
}

} // namespace pendulum::fuzz
