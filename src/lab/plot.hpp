#pragma once
// The lab's pictures, drawn with PLplot: of a Lyapunov measurement, the running estimate
// of each exponent against time and ln(separation) of the demo's two copies with the
// fitted line; and of a Poincaré section.
#include <cstdio>
#include <string>

#include "lab/lyapunov.hpp"
#include "lab/section.hpp"

namespace pendulum::lab {

// Writes the PNG to `out`, which PLplot closes when the page is done (never by a name of
// its own: PLplot expands a '%' in a file name). Throws std::runtime_error when PLplot
// has no PNG device.
struct LyapunovPlotSettings {
    core::PendulumParameters parameters;
    core::PendulumState start; // of trajectory 1
    double time = 0;           // seconds integrated
    double step = 0;           // of the spectrum, seconds
};
void writeLyapunovPlot(std::FILE* out, const LyapunovSpectrum& spectrum, const DemoRates& demo,
                       const LyapunovPlotSettings& settings);

// The section's crossings, theta1 across and omega1 up, one colour per start, under
// `title` and `subtitle` (PLplot's text escapes allowed), written to `out` as above.
// Throws std::runtime_error when PLplot has no PNG device.
void writeSectionPlot(std::FILE* out, const Section& section,
                      const std::string& title, const std::string& subtitle);

} // namespace pendulum::lab
