#pragma once
// The flip-time map's outputs, from the full array (row index theta2, column index theta1,
// index 0 at each range's start): the array as NumPy's .npy or as HDF5 with every
// parameter as an attribute, and the map as a picture.
#include <cstdio>
#include <string>

#include "ensemble/map_grid.hpp"

namespace pendulum::lab {

// The flip time of every cell in seconds as little-endian float32, +inf for never, in a
// NumPy version 1.0 file: shape (height, width), C order. Throws std::runtime_error when a
// write fails.
void writeNpy(std::FILE* out, const ensemble::MapGrid& grid, const ensemble::FlipTimes& times);

// The same array as the dataset "flip_time" of an HDF5 file, with the pendulum's
// constants, both ranges, the step, the time, the flip rule, the precision, the unit and
// the program's version as attributes of the dataset: the file's bytes, made in memory.
// Throws std::runtime_error when HDF5 cannot make it.
std::string hdf5Image(const ensemble::MapGrid& grid, const ensemble::FlipTimes& times,
                      const std::string& version);

// The names the rule and the precision have on the command line.
const char* flipRuleName(ensemble::FlipRule rule);
const char* precisionName(ensemble::Precision precision);

} // namespace pendulum::lab
