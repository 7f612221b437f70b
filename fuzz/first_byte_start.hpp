#pragma once
// What the first byte of a fuzz input says about the program's start: its two low bits pick
// the emulated adapter, and bit 2, when clear, puts a video.dat for that adapter in the
// folder (set, the folder has none and the program starts with the set-up).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "console/adapter.hpp"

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

} // namespace pendulum::fuzz
