/*
 * Finds keys by exact, case-sensitive name in a linear search, and upper-cases ASCII letters
 * without consulting the locale.
 */
#include "console/keys.hpp"

namespace pendulum::console::key {

Key named(std::string_view name) {
    for (const NamedKey& key : namedKeys)
        if (key.name == name)
            return of(key);
    return {};
}

std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace pendulum::console::key
