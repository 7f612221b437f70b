#pragma once
// What the first byte of a fuzz input says about the program's start: its two low bits pick
// the emulated adapter, and bit 2, when clear, puts a video.dat for that adapter in the
// folder (set, the folder has none and the program starts with the set-up).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "console/adapter.hpp"
#include "console/console.hpp"

namespace pendulum::fuzz {

inline console::Adapter prepareStart(std::uint8_t first, const std::filesystem::path& folder) {
    static constexpr console::Adapter adapters[] = {console::Adapter::vga, console::Adapter::ega,
                                                    console::Adapter::cga,
                                                    console::Adapter::hercules};
    static constexpr const char* files[] = {" 3             2.7 \r\n", " 2             2.7 \r\n",
                                            " 1             2.7 \r\n", " 4             2.7 \r\n"};
    const int choice = first & 3;
    const std::filesystem::path video = folder / "video.dat";
    std::error_code ignored;
    std::filesystem::remove(video, ignored);
    if ((first & 4) == 0) std::ofstream(video, std::ios::binary) << files[choice];
    return adapters[choice];
}

// The console of `adapter` on `host`, which must be the same host at every call: made at
// the first input with that adapter and restarted for each later one, as mapping a new
// framebuffer for every input would take a fifth of its time.
inline console::Console& restartedConsole(console::Host& host, console::Adapter adapter) {
    static std::optional<console::Console> consoles[4];
    std::optional<console::Console>& console = consoles[static_cast<int>(adapter) % 4];
    if (console && console->adapter() != adapter) __builtin_trap();
    if (console) console->restart();
    else console.emplace(host, adapter);
    return *console;
}

} // namespace pendulum::fuzz
