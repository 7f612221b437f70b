// The per-step animation.
//
// Each step erases the two pendulum images drawn at the previous step (in colour 0, at
// the positions recorded then, even if the screen was cleared in between), draws both
// anew from the angles, and adds one horizontal bar to the separation trace. The trace
// climbs the plot rectangle in steps of 0.015 H; after position 100 the plot is emptied
// and the trace starts again on its bottom edge.
#include "display/animation.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace pendulum::display {

namespace {

constexpr int eraseColour = 0;
constexpr std::int16_t lastTracePosition = 100;
constexpr float traceStep = 0.015f; // of H, per trace position

struct PendulumColours {
    int rods;
    int bobs;
};
constexpr PendulumColours colours1{9, 10};  // light blue rods, light green bobs
constexpr PendulumColours colours2{12, 13}; // light red rods, light magenta bobs

void erase(console::Console& console, const PendulumImage& image, float bobRadius) {
    console.line(0, 0, image.upperX, image.upperY, eraseColour);
    console.line(image.upperX, image.upperY, image.lowerX, image.lowerY, eraseColour);
    console.circle(image.upperX, image.upperY, bobRadius, eraseColour);
    console.circle(image.lowerX, image.lowerY, bobRadius, eraseColour);
}

void draw(console::Console& console, const PendulumImage& image, float bobRadius,
          PendulumColours colours) {
    console.line(0, 0, image.upperX, image.upperY, colours.rods);
    console.line(image.upperX, image.upperY, image.lowerX, image.lowerY, colours.rods);
    console.circle(image.upperX, image.upperY, bobRadius, colours.bobs);
    console.circle(image.lowerX, image.lowerY, bobRadius, colours.bobs);
    console.point(image.upperX, image.upperY, colours.bobs);
    console.point(image.lowerX, image.lowerY, colours.bobs);
}

double squared(double x) {
    return x * x;
}

} // namespace

PendulumImage imageOf(const core::PendulumState& state, const core::PendulumParameters& p) {
    PendulumImage image;
    image.upperX = core::store(std::sin(double{state.theta1}) * p.length1);
    image.upperY = core::store(-double{p.length1} * std::cos(double{state.theta1}));
    image.lowerX = core::store(std::sin(double{state.theta2}) * p.length2 + image.upperX);
    image.lowerY = core::store(image.upperY - std::cos(double{state.theta2}) * p.length2);
    return image;
}

float separationOf(const PendulumImage& a, const PendulumImage& b,
                   const core::PendulumParameters& p) {
    // The upper bobs are at most 2 length1 apart, the lower ones 2 (length1 + length2).
    const double distance =
        std::sqrt(squared(double{a.upperX} - b.upperX) + squared(double{a.lowerX} - b.lowerX) +
                  squared(double{a.upperY} - b.upperY) + squared(double{a.lowerY} - b.lowerY));
    const double largest =
        std::sqrt(squared(2.0 * p.length1) + squared(2.0 * (double{p.length1} + p.length2)));
    return core::store(core::divide(distance, largest));
}

void drawStep(console::Console& console, const DrawingContext& context,
              const core::PendulumState& trajectory1, const core::PendulumState& trajectory2,
              AnimationState& animation) {
    const float bobRadius = context.controls.bobRadius;
    erase(console, animation.image1, bobRadius);
    erase(console, animation.image2, bobRadius);

    animation.image1 = imageOf(trajectory1, context.parameters);
    animation.image2 = imageOf(trajectory2, context.parameters);
    draw(console, animation.image1, bobRadius, colours1);
    draw(console, animation.image2, bobRadius, colours2);

    ++animation.traceCounter;
    if (animation.traceCounter > lastTracePosition)
        resetSeparationPlot(console, context, animation);

    const float separation = separationOf(animation.image1, animation.image2, context.parameters);
    const double h = context.controls.windowHalfHeight;
    const double xScale = context.video.xScale;
    const float y =
        core::store((animation.traceCounter * double{traceStep} - layout::plotHalfHeight) * h);
    const float left = plotRectangleOf(context.controls, context.video).left;
    const float right = core::store(
        core::divide((separation * layout::plotWidth + layout::plotLeft) * h, xScale));
    console.line(left, y, right, y); // in the foreground colour
}

} // namespace pendulum::display
