#pragma once
// The flip-time map's outputs, from the full array (row index theta2, column index theta1,
// index 0 at each range's start): the array as NumPy's .npy or as HDF5 with every
// parameter as an attribute, and the map as a picture.
#include <cstdio>

#include "ensemble/map_spec.hpp"

namespace pendulum::lab {

// The flip time of every cell in seconds as little-endian float32, +inf for never, in a
// NumPy version 1.0 file: shape (height, width), C order. Throws std::runtime_error when a
// write fails.
void writeNpy(std::FILE* out, const ensemble::MapSpec& spec, const ensemble::FlipTimes& times);

} // namespace pendulum::lab
