/*
 * Looks up the adapters table to turn a typed name into an adapter, ignoring case, and to tell
 * whether an adapter shows a mode.
 */
#include "console/adapter.hpp"

#include <algorithm>
#include <string>

#include "console/keys.hpp"

namespace pendulum::console {

std::optional<Adapter> parseAdapter(std::string_view name) {
    const std::string wanted = key::upperCased(std::string(name));
    for (const AdapterInfo& info : adapters) {
        if (key::upperCased(std::string(info.name)) == wanted) return info.adapter;
    }
    return std::nullopt;
}

bool adapterAccepts(Adapter adapter, int mode) {
    // Answered before the search, because 0 in shownModes is only filler.
    if (mode == 0) return true;
    const auto& shown = adapterInfo(adapter).shownModes;
    return std::find(shown.begin(), shown.end(), mode) != shown.end();
}

} // namespace pendulum::console
