#pragma once
// The picture of a Lyapunov measurement, drawn with PLplot: the running estimate of each
// exponent against time, and ln(separation) of the demo's two copies with the fitted line.
#include <cstdio>

#include "lab/lyapunov.hpp"

namespace pendulum::lab {

// Writes the PNG to `out`, which PLplot closes when the page is done (never by a name of
// its own: PLplot expands a '%' in a file name). Throws std::runtime_error when PLplot
// has no PNG device.
void writeLyapunovPlot(std::FILE* out, const LyapunovSpectrum& spectrum,
                       const DemoDivergence& demo);

} // namespace pendulum::lab
