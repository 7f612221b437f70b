// The angle wrap into the closed interval [0, twoPi].
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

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

// Both are constants, fixed when the program is built: no file's start-up can read them
// before they are set, whatever the order in which the files are linked.
static_assert(pendulum::core::pi == 3.14159274f);
static_assert(twoPi == 6.28318548f);
static_assert(twoPi == static_cast<float>(2.0 * double{pendulum::core::pi}));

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

// The two loops alone, each sum rounded to single; nothing when one of them would turn for
// ever because adding or subtracting twoPi no longer changes the angle.
std::optional<float> loopsAlone(float angle) {
    while (angle < 0) {
        const float sum = plusTwoPi(angle);
        if (sum == angle) return std::nullopt;
        angle = sum;
    }
    while (angle > twoPi) {
        const float difference = minusTwoPi(angle);
        if (difference == angle) return std::nullopt;
        angle = difference;
    }
    return angle;
}

TEST(WrapAngle, GivesTheLoopsResultForEveryAngleTheLoopsCanWrap) {
    // Many turns out, up to the largest angle from which subtracting twoPi still moves:
    // 2^27, whose next lower neighbour is 8 below; above it the units of the last place are
    // 16, and twoPi is less than half of one.
    const float angles[] = {101.0f,  -101.0f, 1000.5f, -1000.5f, 123456.7f, 1e6f,  -1e6f,
                            1e7f,    -3e7f,   9.9e7f,  1.2e8f,   -1.2e8f,   134217728.0f,
                            -134217728.0f};
    for (const float angle : angles) {
        const std::optional<float> expected = loopsAlone(angle);
        ASSERT_TRUE(expected.has_value()) << angle;
        EXPECT_EQ(wrapAngle(angle), *expected) << angle;
    }
    // Either side of every power of 2 the loops pass on the way in, where the spacing of
    // the singles halves, and a spread of angles between them.
    std::vector<float> edges;
    for (int exponent = 4; exponent <= 26; ++exponent) {
        const float power = std::ldexp(1.0f, exponent);
        for (const float edge : {power, std::nextafter(power, 0.0f), std::nextafter(power, 1e30f),
                                 power + twoPi, power + 2 * twoPi, 1.37f * power})
            edges.insert(edges.end(), {edge, -edge});
    }
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> exponents(4.0f, 26.9f);
    for (int i = 0; i < 200; ++i) edges.push_back((i % 2 ? -1 : 1) * std::exp2(exponents(generator)));
    for (const float angle : edges) {
        const std::optional<float> expected = loopsAlone(angle);
        ASSERT_TRUE(expected.has_value()) << angle;
        ASSERT_EQ(wrapAngle(angle), *expected) << angle;
    }
    // One unit of the last place further out the loops could never end.
    EXPECT_FALSE(loopsAlone(134217744.0f).has_value());
    EXPECT_FALSE(loopsAlone(-134217744.0f).has_value());
}
