#pragma once
// The picture of a Lyapunov measurement, drawn with PLplot: the running estimate of each
// exponent against time, and ln(separation) of the demo's two copies with the fitted line.
#include <filesystem>

#include "lab/lyapunov.hpp"

namespace pendulum::lab {

// Writes the PNG to `file`. Throws std::runtime_error when PLplot has no PNG device.
void writeLyapunovPlot(const std::filesystem::path& file, const LyapunovSpectrum& spectrum,
                       const DemoDivergence& demo);

} // namespace pendulum::lab
