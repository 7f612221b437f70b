#pragma once
// The fixed frame of the simulation screen: the title line with the step size, the
// separation plot's frame and labels, and the status line with the help prompt.
#include <cstdint>

#include "console/console.hpp"
#include "core/pendulum.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::display {

// The bob positions of one pendulum as last drawn, in logical coordinates.
struct PendulumImage {
    float upperX = 0;
    float upperY = 0;
    float lowerX = 0;
    float lowerY = 0;
};

// What the screen remembers between passes: the two images to erase at the next step and
// the position (0..100) of the latest separation trace bar. Lives for the whole program.
struct AnimationState {
    PendulumImage image1;
    PendulumImage image2;
    std::int16_t traceCounter = 0;
};

// Everything the drawing reads, gathered once per call.
struct DrawingContext {
    const core::PendulumParameters& parameters;
    const core::RunControls& controls;
    const tools::VideoSettings& video;
    const tools::ScreenGeometry& geometry;
};

// The separation plot's rectangle in logical coordinates: the left edge stands for zero
// separation, the right edge for the largest; the bottom edge is trace position 0 and the
// top edge position 100.
struct PlotRectangle {
    float left;
    float bottom;
    float right;
    float top;
};

// The logical window of the simulation screen, across in units of H / xScale and up in
// units of H, H being windowHalfHeight: the pivot at the origin, the window from
// -windowLeft to windowRight across and from -1 to 1 up. The separation plot is the strip
// from plotLeft to windowRight across, plotWidth wide, and from -plotHalfHeight to
// plotHalfHeight up.
namespace layout {
inline constexpr double windowLeft = 3.25;
inline constexpr double windowRight = 4.75;
inline constexpr double plotLeft = 3.25;
inline constexpr double plotWidth = 1.5;
inline constexpr double plotHalfHeight = 0.75;
static_assert(plotLeft + plotWidth == windowRight);
} // namespace layout

// (plotLeft H) / xScale and (windowRight H) / xScale across, -plotHalfHeight H and
// plotHalfHeight H up; each stored in single precision.
PlotRectangle plotRectangleOf(const core::RunControls& controls, const tools::VideoSettings& video);

// Texts of the main screen.
namespace text {
inline constexpr const char* title = "double pendulum";
inline constexpr const char* stepSizeLabel = "integration stepsize =";
inline constexpr const char* separation = "Separation";
inline constexpr const char* zero = "0";
inline constexpr const char* max = "max";
inline constexpr const char* helpPrompt = "--  Press 'H' for Help Menu  --";
} // namespace text

// Clears the screen and draws the whole layout; leaves traceCounter at 0.
void drawMainScreen(console::Console& console, const DrawingContext& context,
                    AnimationState& animation);
// Empties the separation plot and restarts its trace at the bottom.
void resetSeparationPlot(console::Console& console, const DrawingContext& context,
                         AnimationState& animation);
// Rewrites the 13-column step-size field of row 1 with the current step size.
void showStepSize(console::Console& console, float stepSize);

} // namespace pendulum::display
