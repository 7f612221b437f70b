#pragma once
// The flip-time map as a picture: one colour scale from the shortest flip (dark) to the
// whole time (bright), black where no rod flipped; theta1 across, theta2 up.
#include <array>
#include <cstdint>
#include <cstdio>

#include "ensemble/map_grid.hpp"

namespace pendulum::lab {

// The colour of a flip time of `seconds` on a map integrated for `time` seconds (at most a
// hundredth of it: the darkest; the whole time: the brightest): red,
// green, blue. Black for +infinity.
std::array<std::uint8_t, 3> flipTimeColour(float seconds, double time);

// The framed picture (PLplot, PNG) into `out`, which PLplot closes: the map with axes in
// rad, a colour bar in seconds and a title with the parameters.
void writeMapPicture(std::FILE* out, const ensemble::MapGrid& grid,
                     const ensemble::FlipTimes& times);

// The W x H cells alone as an RGB PNG, one pixel per cell, the last theta2 row at the top.
// Throws std::runtime_error when a write fails.
void writePlainPicture(std::FILE* out, const ensemble::MapGrid& grid,
                       const ensemble::FlipTimes& times);

} // namespace pendulum::lab
