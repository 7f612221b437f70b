#include "console/adapter.hpp"

#include <algorithm>

namespace pendulum::console {

namespace {

char lowerCased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::optional<Adapter> parseAdapter(std::string_view name) {
    for (const AdapterInfo& info : adapters) {
        if (std::equal(name.begin(), name.end(), info.name.begin(), info.name.end(),
                       [](char a, char b) { return lowerCased(a) == b; }))
            return info.adapter;
    }
    return std::nullopt;
}

bool adapterAccepts(Adapter adapter, int mode) {
    if (mode == 0) return true;
    const auto& shown = adapterInfo(adapter).shownModes;
    return std::find(shown.begin(), shown.end(), mode) != shown.end();
}

} // namespace pendulum::console
