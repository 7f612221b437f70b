#pragma once
// The display adapters the console emulates, in one table: how the command line names
// each, its code in video.dat, its graphics mode, the BIOS video-mode byte it needs, and
// the modes it shows. An adapter's text grid is that of its mode (screen.hpp).
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace pendulum::console {

enum class Adapter { vga, ega, cga, hercules, none };

struct AdapterInfo {
    Adapter adapter;
    std::string_view name;                    // on the command line: "vga"
    int code;                                 // in video.dat: 1 CGA, 2 EGA, 3 VGA, 4 Hercules; 0 none
    int screenMode;                           // its graphics mode; 0 for none
    std::optional<std::uint8_t> biosVideoMode; // stored at 0040h:0049h before its mode is set
    std::array<int, 3> shownModes;            // every graphics mode it shows; 0 fills the rest
};

// An adapter shows its own mode and those of the adapters it stands in for; Hercules only
// its own, which its display driver needs the BIOS video-mode byte 6 for.
inline constexpr AdapterInfo adapters[] = {
    {Adapter::vga, "vga", 3, 12, std::nullopt, {12, 9, 2}},
    {Adapter::ega, "ega", 2, 9, std::nullopt, {9, 2, 0}},
    {Adapter::cga, "cga", 1, 2, std::nullopt, {2, 0, 0}},
    {Adapter::hercules, "hercules", 4, 3, std::uint8_t{6}, {3, 0, 0}},
    {Adapter::none, "none", 0, 0, std::nullopt, {0, 0, 0}},
};

constexpr const AdapterInfo& adapterInfo(Adapter adapter) {
    for (const AdapterInfo& info : adapters)
        if (info.adapter == adapter) return info;
    return adapters[std::size(adapters) - 1];
}

// The adapter of a video.dat code; nullptr for any code but 1 to 4.
constexpr const AdapterInfo* adapterOfCode(int code) {
    for (const AdapterInfo& info : adapters)
        if (code != 0 && info.code == code) return &info;
    return nullptr;
}

// The adapter the command line names, in any case; nothing for an unknown name.
std::optional<Adapter> parseAdapter(std::string_view name);
// Whether the adapter shows `mode`; mode 0, the text screen at start-up, on every adapter.
bool adapterAccepts(Adapter adapter, int mode);

} // namespace pendulum::console
