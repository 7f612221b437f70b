#include "console/keys.hpp"

namespace pendulum::console::key {

std::string extended(std::uint8_t scanCode) {
    return std::string{'\0', static_cast<char>(scanCode)};
}

std::string of(const NamedKey& named) {
    return named.code != 0 ? std::string(1, named.code) : extended(named.scanCode);
}

std::string named(std::string_view name) {
    for (const NamedKey& key : namedKeys)
        if (key.name == name)
            return of(key);
    return {};
}

std::string upperCased(std::string key) {
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

} // namespace pendulum::console::key
