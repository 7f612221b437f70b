#pragma once
// `pendulum map`: the flip-time map over a grid of starts at rest, computed on every core
// and written as an array (--data FILE.npy).
#include <optional>
#include <string>

#include "ensemble/map_spec.hpp"

namespace pendulum::lab {

struct MapSettings {
    ensemble::MapSpec spec;
    int threads = 1;
    std::string dataFile; // .npy
};

// Computes the map and writes the outputs; the exit status (0 done, 1 failed or
// interrupted: then nothing is written under the names asked for).
int runMap(const MapSettings& settings);

// "A:B" as a range of radians; each end a decimal number, optionally followed by "pi"
// (a multiple of pi: "-pi", "0.5pi"). Empty when the text is not of that form.
std::optional<ensemble::AngleRange> parseAngleRange(const std::string& text);

} // namespace pendulum::lab
