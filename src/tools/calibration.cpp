/*
 * Lets the user fit the horizontal scale factor by eye. Each turn of the loop in calibrate derives
 * a logical window from the factor, draws the same ring in it, waits for a key and blanks the ring
 * before the next turn. The ring's coordinates stay fixed; only the window's width changes,
 * through windowHalfWidth. The factor lives in the caller's xScale throughout.
 */
#include "tools/calibration.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "console/keys.hpp"
#include "tools/wait_for_key.hpp"

namespace pendulum::tools {

namespace {

using console::LineEnd;

constexpr std::string_view calibrationTitle = "Use the + and - keys to control the x dimension.";
constexpr std::string_view calibrationHint =
    "Press <ENTER> when the points appear to form a circle.";
constexpr float startingXScale = 2.7f;
constexpr float xScaleStep = 0.05f;
constexpr double ringRadius = 80;        // logical units
// Taller than the ring's radius of 80, so the box also covers its top and bottom points.
constexpr double eraseHalfHeight = 90;
constexpr int ringStepDegrees = 5;
constexpr int viewportRight = 639;

// Half the logical window's width for a factor: 400 / xScale, kept within the singles so
// that a factor at or next to 0 squeezes the ring into the middle column of the screen.
float windowHalfWidth(float xScale) {
    constexpr double largest = std::numeric_limits<float>::max();
    // Caught before the division, and true for minus zero as well.
    if (xScale == 0.0f) return static_cast<float>(largest);
    const double halfWidth = dialogueHalfWidth / static_cast<double>(xScale);
    // The limit is applied in double, before narrowing, and keeps the sign of a negative factor.
    if (std::fabs(halfWidth) > largest) return static_cast<float>(std::copysign(largest, halfWidth));
    return static_cast<float>(halfWidth);
}

} // namespace

void calibrate(console::Console& console, const ScreenGeometry& geometry, float& xScale) {
    const double verticalScale = geometry.verticalScale;
    // Radians per degree: atan(1) is 45 degrees.
    const float degreeFactor = static_cast<float>(std::atan(1.0) / 45.0);

    console.clearScreen();
    console.setViewport(0, roundHalfEven(17.0 * verticalScale), viewportRight,
                        roundHalfEven(static_cast<double>(geometry.pixelHeight) - 9.0 * verticalScale));
    console.locate(1, 15);
    console.print(calibrationTitle, LineEnd::Yes);
    console.locate(statusRow(geometry), statusColumn);
    console.print(calibrationHint);

    // Whatever factor the caller passed in is replaced, so each calibration starts alike.
    xScale = startingXScale;
    for (;;) {
        const float halfWidth = windowHalfWidth(xScale);
        // A larger factor narrows the window and so widens the ring: at 2.7 the half width is
        // about 148.1 and the radius of 80 fills 54% of it, at 2.75 it fills 55%.
        console.setWindow(-halfWidth, -dialogueHalfHeight, halfWidth, dialogueHalfHeight);
        for (int degrees = 0; degrees <= 360; degrees += ringStepDegrees) {
            const double angle = static_cast<double>(static_cast<float>(degrees)) * degreeFactor;
            console.point(static_cast<float>(ringRadius * std::cos(angle)),
                          static_cast<float>(ringRadius * std::sin(angle)));
        }
        // A key other than +, - and Enter leaves the factor alone, and the same ring is erased and
        // drawn again.
        const console::Key key = waitForKey(console);
        if (key == console::Key::character('+')) {
            xScale = static_cast<float>(static_cast<double>(xScale) + static_cast<double>(xScaleStep));
        } else if (key == console::Key::character('-')) {
            xScale = static_cast<float>(static_cast<double>(xScale) - static_cast<double>(xScaleStep));
        } else if (key == console::key::enter) {
            break;
        }
        // The erase box takes the new factor but stands in the window of the old one.
        const float eraseHalfWidth = windowHalfWidth(xScale);
        // After + at 2.7 the box reaches about 145.5 in a window of 148.1, well past the ring's
        // 80.
        console.box(-eraseHalfWidth, -eraseHalfHeight, eraseHalfWidth, eraseHalfHeight,
                    console::BoxStyle::Filled, 0);
    }
    console.resetViewport();
    // Enter leaves the loop ahead of the erase box, so the last ring is still there to be cleared.
    console.clearScreen();
}

} // namespace pendulum::tools
