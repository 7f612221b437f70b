// The angle wrap into the closed interval [0, twoPi].
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/wrap_angle.hpp"

using pendulum::core::twoPi;
using pendulum::core::wrapAngle;

namespace {

// One addition or subtraction of twoPi, rounded to single as the wrap stores it.
float plusTwoPi(float angle) {
    return static_cast<float>(double{angle} + twoPi);
}
float minusTwoPi(float angle) {
    return static_cast<float>(double{angle} - twoPi);
}

} // namespace

TEST(WrapAngle, TwoPiIsTwiceTheSinglePrecisionPi) {
    EXPECT_EQ(pendulum::core::pi, 3.14159274f);
    EXPECT_EQ(twoPi, 6.28318548f);
}

TEST(WrapAngle, AddsOrSubtractsTwoPiUntilTheAngleLiesInTheClosedInterval) {
    struct Case {
        float angle;
        float wrapped;
    };
    const Case cases[] = {
        {-0.1f, plusTwoPi(-0.1f)},
        {6.3f, minusTwoPi(6.3f)},
        {13.0f, minusTwoPi(minusTwoPi(13.0f))},
        {-13.0f, plusTwoPi(plusTwoPi(plusTwoPi(-13.0f)))},
        {0.0f, 0.0f},
        {twoPi, twoPi},
        {-twoPi, 0.0f},
        {2 * twoPi, minusTwoPi(2 * twoPi)},
        {3.0f, 3.0f},
        // Adding twoPi to a tiny negative angle rounds to twoPi itself, which is kept.
        {-1e-8f, twoPi},
        {-std::numeric_limits<float>::denorm_min(), twoPi},
    };
    for (const Case& c : cases) {
        const float wrapped = wrapAngle(c.angle);
        EXPECT_EQ(wrapped, c.wrapped) << "angle " << c.angle;
        EXPECT_FALSE(std::signbit(wrapped)) << "angle " << c.angle;
    }
}

TEST(WrapAngle, KeepsEveryAngleCongruentModuloTwoPi) {
    for (float angle = -40.0f; angle <= 40.0f; angle += 0.37f) {
        const float wrapped = wrapAngle(angle);
        ASSERT_GE(wrapped, 0.0f) << angle;
        ASSERT_LE(wrapped, twoPi) << angle;
        EXPECT_NEAR(std::remainder(double{wrapped} - angle, double{twoPi}), 0.0, 1e-5) << angle;
    }
}

TEST(WrapAngle, EndsForAnglesTooLargeToMoveByTwoPi) {
    constexpr float largest = std::numeric_limits<float>::max();
    const float angles[] = {1e30f, -1e30f, largest, -largest, 3e8f, -3e8f, 1e6f, -1e6f};
    for (const float angle : angles) {
        const float wrapped = wrapAngle(angle);
        EXPECT_GE(wrapped, 0.0f) << angle;
        EXPECT_LE(wrapped, twoPi) << angle;
    }
    // Beyond the reach of twoPi the angle is reduced by the exact remainder.
    const double huge = 1e30f;
    EXPECT_EQ(wrapAngle(1e30f), static_cast<float>(std::fmod(huge, double{twoPi})));
    EXPECT_EQ(wrapAngle(-1e30f), plusTwoPi(static_cast<float>(std::fmod(-huge, double{twoPi}))));
}

TEST(WrapAngle, ReturnsANonFiniteAngleUnchanged) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(wrapAngle(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(wrapAngle(infinity), infinity);
    EXPECT_EQ(wrapAngle(-infinity), -infinity);
}
