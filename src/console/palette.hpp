#pragma once
// The standard 16-colour palette of the PC console.
#include <array>
#include <cstdint>

namespace pendulum::console {

struct Rgb {
    std::uint8_t r, g, b;
};

// Index 0 black, 1 blue, ... 9 light blue, 10 light green, 12 light red, 13 light
// magenta, 15 bright white.
const std::array<Rgb, 16>& standardPalette();

} // namespace pendulum::console
