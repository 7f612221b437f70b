// The fixed frame of the simulation screen.
//
// The layout is designed for 25 text rows; rows below the title scale with the mode's
// rowScale, so the bottom labels and the status line land on rows 28 and 30 of the
// 30-row mode. The plot rectangle covers the right-most 3/16 of the logical window and
// its middle three quarters vertically, whatever the rod lengths and xScale.
#include "display/main_screen.hpp"

#include <string_view>

#include "core/numeric.hpp"

namespace pendulum::display {

namespace {

constexpr int foregroundColour = 15; // bright white, in the 16-colour modes
constexpr int outlineColour = 1;     // blue
constexpr int backgroundColour = 0;

constexpr int helpPromptColumn = 24;
constexpr int stepSizeRow = 1;
constexpr int stepSizeColumn = 67;                                // the sign position of the value
constexpr std::string_view stepSizeFieldBlanks = "             "; // 13 columns
static_assert(stepSizeFieldBlanks.size() == 13);

// The 16-colour modes are told apart by their height: 350 (EGA) and 480 (VGA) lines.
bool hasSixteenColours(const tools::ScreenGeometry& geometry) {
    return geometry.pixelHeight == 350.0f || geometry.pixelHeight == 480.0f;
}

} // namespace

PlotRectangle plotRectangleOf(const core::RunControls& controls,
                              const tools::VideoSettings& video) {
    const double h = controls.windowHalfHeight;
    return {core::store(core::divide(layout::plotLeft * h, video.xScale)),
            core::store(-layout::plotHalfHeight * h),
            core::store(core::divide(layout::windowRight * h, video.xScale)),
            core::store(layout::plotHalfHeight * h)};
}

void drawMainScreen(console::Console& console, const DrawingContext& context,
                    AnimationState& animation) {
    console.clearScreen();
    if (hasSixteenColours(context.geometry))
        console.setForeground(foregroundColour);
    console.locate(1, 1);
    console.print(text::title);
    console.locate(stepSizeRow, 45);
    console.print(text::stepSizeLabel);
    console.printSingle(context.parameters.stepSize);
    console.locate(3, 69);
    console.print(text::separation);
    const int labelRow = tools::scaledRow(23, context.geometry);
    console.locate(labelRow, 66);
    console.print(text::zero);
    console.locate(labelRow, 78);
    console.print(text::max);
    resetSeparationPlot(console, context, animation);
    console.locate(tools::statusRow(context.geometry), helpPromptColumn);
    console.print(text::helpPrompt);
}

void resetSeparationPlot(console::Console& console, const DrawingContext& context,
                         AnimationState& animation) {
    animation.traceCounter = 0;
    const PlotRectangle plot = plotRectangleOf(context.controls, context.video);
    console.box(plot.left, plot.bottom, plot.right, plot.top, console::BoxStyle::Filled,
                backgroundColour);
    console.box(plot.left, plot.bottom, plot.right, plot.top, console::BoxStyle::Outline,
                outlineColour);
}

void showStepSize(console::Console& console, float stepSize) {
    console.locate(stepSizeRow, stepSizeColumn);
    console.print(stepSizeFieldBlanks);
    console.locate(stepSizeRow, stepSizeColumn);
    console.printSingle(stepSize);
}

} // namespace pendulum::display
