#pragma once
// Aspect calibration: the user stretches a ring of points until it looks circular, which
// gives the horizontal scale factor of every logical window.
#include "console/console.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::tools {

// Lets the user stretch a ring of points with + and - until it looks circular; Enter
// keeps the factor. Sets xScale as it goes; ends with the screen cleared and the viewport
// reset.
void calibrate(console::Console& console, const ScreenGeometry& geometry, float& xScale);

} // namespace pendulum::tools
