#pragma once
// `pendulum map`: the flip-time map over a grid of starts at rest, computed on every core
// and written as a picture (-o FILE.png, framed or --plain) and as an array (--data
// FILE.npy or FILE.h5).
#include <optional>
#include <string>

#include "ensemble/map_grid.hpp"

namespace pendulum::lab {

struct MapSettings {
    ensemble::MapGrid grid;
    int threads = 1;
    std::string pictureFile; // .png, empty for none
    bool plain = false;      // the picture is the cells alone, one pixel each
    std::string dataFile;    // .npy or .h5 (.hdf5), empty for none
    std::string checkpointFile; // .h5: the finished tiles, to continue an interrupted run
    // Whether --threads was given: on the ranks of an MPI job, the threads of a rank are
    // otherwise the processors it may run on, shared with the other ranks of its machine.
    bool threadsGiven = false;
};

// Whether a data file's name says HDF5 (.h5, .hdf5) rather than NumPy (.npy, and "-" for
// standard output, a device or a pipe); empty when it says neither.
std::optional<bool> isHdf5Name(const std::string& file);

// Computes the map and writes the outputs; the exit status (0 done, 1 failed or
// interrupted: then nothing is written under the names asked for, 2 a checkpoint of other
// options). Every output is written under a temporary name first and takes its name only
// when all are complete. Started by an MPI launcher, the process is one rank of the map's
// job: every rank computes tiles, rank 0 alone writes.
int runMap(const MapSettings& settings);

// "A:B" as a range of radians; each end a decimal number, optionally followed by "pi"
// (a multiple of pi: "-pi", "0.5pi"). Empty when the text is not of that form.
std::optional<ensemble::AngleRange> parseAngleRange(const std::string& text);

} // namespace pendulum::lab
