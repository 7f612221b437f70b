// The double pendulum's coefficients, equations of motion and Runge-Kutta step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "core/bit_cast.hpp"
#include "core/numeric.hpp"
#include "core/pendulum.hpp"
#include "core/sine_cosine.hpp"
#include "core/wrap_angle.hpp"
#include "support/errors.hpp"

using namespace pendulum;
using core::MotionCoefficients;
using core::PendulumParameters;
using core::PendulumState;
using core::StateVector;

namespace {

// The same pendulum in plain double, straight from the Lagrange equations
//   (m1 + m2) l1^2 a1 + m2 l1 l2 cos D a2 = m2 l1 l2 w2^2 sin D - (m1 + m2) g l1 sin t1
//   m2 l1 l2 cos D a1 + m2 l2^2 a2        = -m2 l1 l2 w1^2 sin D - m2 g l2 sin t2
// with D = t2 - t1, solved for the angular accelerations a1, a2 by Cramer's rule.
using Exact = std::array<double, 4>;

// y holds theta1, omega1, theta2, omega2 in that order, and the result holds their rates in the
// same order. Two of the rates are just the velocities y[1] and y[3], passed through; the other
// two solve the pair of equations above.
Exact lagrangeDerivatives(const Exact& y, const PendulumParameters& p) {
    // The single-precision parameters widen to double without loss, and g comes from the core, so
    // a difference from the core's result comes from the arithmetic and not from other constants.
    const double m1 = p.mass1, m2 = p.mass2, l1 = p.length1, l2 = p.length2, g = core::gravity;
    const double d = y[2] - y[0];
    const double a11 = (m1 + m2) * l1 * l1, a12 = m2 * l1 * l2 * std::cos(d), a22 = m2 * l2 * l2;
    const double b1 =
        m2 * l1 * l2 * y[3] * y[3] * std::sin(d) - (m1 + m2) * g * l1 * std::sin(y[0]);
    const double b2 = -m2 * l1 * l2 * y[1] * y[1] * std::sin(d) - m2 * g * l2 * std::sin(y[2]);
    // This equals m2 l1^2 l2^2 (m1 + m2 sin^2 d), so it is positive at every angle while masses
    // and lengths are positive. It is 0 when m2 or a length is 0, or when both masses are.
    const double det = a11 * a22 - a12 * a12;
    return {y[1], (b1 * a22 - a12 * b2) / det, y[3], (a11 * b2 - a12 * b1) / det};
}

// Classical RK4 in double, no wrap: angles keep growing.
Exact exactStep(const Exact& y, const PendulumParameters& p, double h) {
    // Every stage is measured from the same y, so the shifted state goes into a fresh array and y
    // stays untouched until the final sum.
    auto shifted = [&](const Exact& k, double f) {
        Exact u;
        for (int i = 0; i < 4; ++i)
            u[i] = y[i] + f * k[i];
        return u;
    };
    const Exact k1 = lagrangeDerivatives(y, p);
    const Exact k2 = lagrangeDerivatives(shifted(k1, h / 2), p);
    const Exact k3 = lagrangeDerivatives(shifted(k2, h / 2), p);
    const Exact k4 = lagrangeDerivatives(shifted(k3, h), p);
    // The weights 1, 2, 2, 1 add up to 6, which h / 6 divides out, so constant rates would move y
    // by exactly h times the rate.
    Exact next;
    for (int i = 0; i < 4; ++i)
        next[i] = y[i] + h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    return next;
}

// The step values a run keeps beside stepSize.
struct Step {
    // The core takes all three as separate arguments, so they must be derived from one another;
    // build a Step with stepOf rather than by hand.
    float size, half, sixth;
};
Step stepOf(float size) {
    // Both divisions run in double and are narrowed once by core::store. Halving changes only the
    // exponent for ordinary sizes, while a sixth is in general rounded.
    return {size, core::store(double{size} / 2), core::store(double{size} / 6)};
}

// Changes state in place; a count of 0 leaves it alone. An error raised by a step leaves the loop
// at once, so the remaining steps are not taken.
void advance(PendulumState& state, const MotionCoefficients& c, const Step& step, int count) {
    for (int i = 0; i < count; ++i)
        core::advanceTrajectory(state, c, step.size, step.half, step.sixth);
}

// Distance between two angles, modulo twoPi.
double angleGap(double a, double b) {
    // The core wraps its angles and exactStep does not, so plain subtraction would report whole
    // turns as errors. The remainder lies within half a turn of 0: 0.01 against 6.28 differs by
    // -6.27, which becomes about 0.013.
    return std::abs(std::remainder(a - b, double{core::twoPi}));
}

// The largest of the four component gaps, with radians and radians per second weighed alike. Only
// the angles are compared modulo a turn; a velocity has no period.
double stateGap(const PendulumState& s, const Exact& e) {
    return std::max({angleGap(s.theta1, e[0]), std::abs(s.omega1 - e[1]), angleGap(s.theta2, e[2]),
                     std::abs(s.omega2 - e[3])});
}

// Widening a single to double is exact, so a reference run started from this begins at precisely
// the core's state.
Exact exactOf(const PendulumState& s) {
    return {s.theta1, s.omega1, s.theta2, s.omega2};
}

using testing_support::errorNumberOf;

} // namespace

TEST(DeriveCoefficients, DefaultParametersGiveTheProductsOfMassesLengthsAndGravity) {
    const MotionCoefficients c = core::deriveCoefficients(PendulumParameters{});
    struct Case {
        const char* name;
        float actual, expected;
    };
    // Compared without tolerance, so each expected value must be rounded as the coefficient is.
    // With masses 1 and 0.5 and lengths 1 and 2, couplingInertia is 0.5 x 1 x 2 = 1, and
    // reducedLowerInertia is 0.5 / 1.5 x 0.5 x 2^2 = 2/3.
    const Case cases[] = {
        {"lowerOnUpperGravity", c.lowerOnUpperGravity, 4.9f},
        {"lowerGravity", c.lowerGravity, 9.8f},
        // 1.5 x 9.80000019 lies halfway between two singles and rounds to the even one.
        {"upperGravity", c.upperGravity, static_cast<float>(1.5 * double{9.8f})},
        {"lowerOnUpperInertia", c.lowerOnUpperInertia, 0.5f},
        {"couplingInertia", c.couplingInertia, 1.0f},
        {"lowerInertia", c.lowerInertia, 2.0f},
        {"upperInertia", c.upperInertia, 1.5f},
        {"reducedLowerInertia", c.reducedLowerInertia, static_cast<float>(2.0 / 3.0)},
        {"startKineticEnergy1", c.startKineticEnergy1, 0.75f * 7 * 7},
        {"startKineticEnergy2", c.startKineticEnergy2, static_cast<float>(0.75 * 7.01f * 7.01f)},
        {"startPotentialEnergy", c.startPotentialEnergy, 19.6f},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.actual, k.expected) << k.name;
}

TEST(DeriveCoefficients, DependOnTheMassesAndLengthsButNotOnTheStepSize) {
    // mass1 and length1 keep their default of 1, so the masses sum to 4, the factor in
    // upperGravity and upperInertia.
    PendulumParameters p;
    p.length2 = 0.5f;
    p.mass2 = 3.0f;
    const MotionCoefficients c = core::deriveCoefficients(p);
    // The leading double literal makes the whole product double, leaving the cast as the only
    // rounding to single; the same holds for the other casts below.
    EXPECT_EQ(c.lowerOnUpperGravity, static_cast<float>(3.0 * 9.8f));
    EXPECT_EQ(c.lowerGravity, static_cast<float>(3.0 * 9.8f * 0.5));
    EXPECT_EQ(c.upperGravity, static_cast<float>(4.0 * 9.8f));
    EXPECT_EQ(c.couplingInertia, 1.5f);
    EXPECT_EQ(c.lowerInertia, 0.75f);
    EXPECT_EQ(c.upperInertia, 4.0f);
    // The lower mass's share of the total, 3 / 4, times the lowerInertia of 3 x 0.5 x 0.5 = 0.75.
    EXPECT_EQ(c.reducedLowerInertia, static_cast<float>(3.0 / 4.0 * 3.0 * 0.5 * 0.5));
    EXPECT_EQ(c.startPotentialEnergy, static_cast<float>(9.8f * 0.5));

    // The step reaches advanceTrajectory through its own arguments, so the same coefficients can
    // serve runs of different step sizes. Comparing raw bytes covers every field, including ones
    // added later.
    p.stepSize = 0.04f;
    const MotionCoefficients again = core::deriveCoefficients(p);
    EXPECT_EQ(std::memcmp(&c, &again, sizeof c), 0);
}

// Both rods start at angle 0, so sin t1, sin t2 and sin D vanish and with them both right-hand
// sides of the Lagrange equations. No acceleration is left, and theta1 alone changes, at the start
// velocity.
TEST(EvaluateDerivatives, AStartStateHasOnlyTheUpperRodMoving) {
    const MotionCoefficients c = core::deriveCoefficients(PendulumParameters{});
    for (const float velocity : {7.0f, 7.01f, 0.0f, -3.5f}) {
        const PendulumState start = core::resetTrajectory(velocity);
        EXPECT_EQ(core::toVector(start), (StateVector{0, velocity, 0, 0}));
        EXPECT_EQ(core::evaluateDerivatives(core::toVector(start), c),
                  (StateVector{velocity, 0, 0, 0}))
            << "velocity " << velocity;
    }
}

TEST(EvaluateDerivatives, SolveTheLagrangeEquationsOfTheDoublePendulum) {
    struct Case {
        float length2, mass2;
        StateVector state;
    };
    // A light long lower rod and a heavy short one, with velocities of both signs. In the fourth
    // case the angles differ by -6 though the rods are only about 0.28 apart, so the sines and
    // cosines must take differences of nearly a full turn.
    const Case cases[] = {
        {2.0f, 0.5f, {0.3f, 1.0f, 0.2f, -2.0f}}, {2.0f, 0.5f, {3.0f, -4.0f, 1.0f, 6.0f}},
        {0.5f, 3.0f, {1.2f, 0.5f, 5.9f, 2.5f}},  {0.5f, 3.0f, {6.1f, 7.0f, 0.1f, -7.0f}},
        {1.3f, 0.2f, {2.0f, -1.0f, 4.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        PendulumParameters p;
        p.length2 = k.length2;
        p.mass2 = k.mass2;
        // Coefficients are derived anew for each case because length2 and mass2 are built into
        // them. The tolerance below is absolute near 0 and relative for large rates: at 100 it
        // allows about 0.002.
        const StateVector d = core::evaluateDerivatives(k.state, core::deriveCoefficients(p));
        const Exact e = lagrangeDerivatives({k.state[0], k.state[1], k.state[2], k.state[3]}, p);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(d[i], e[i], 2e-5 * (1 + std::abs(e[i])))
                << "component " << i << ", case " << k.length2 << "/" << k.mass2;
    }
}

// Both sides use the same method and the same step, so their truncation errors largely agree and
// the gap left is mostly the rounding of the single-precision state.
TEST(AdvanceTrajectory, FollowsAPlainDoubleRungeKuttaFromTheDefaultStart) {
    const PendulumParameters p;
    const MotionCoefficients c = core::deriveCoefficients(p);
    PendulumState state = core::resetTrajectory(p.initialVelocity);
    Exact exact = exactOf(state);
    double worst = 0;
    for (int i = 0; i < 100; ++i) {
        // One step at a time, so the gap is measured after each of them and the worst is kept;
        // comparing only the end could miss a deviation that shrank again.
        advance(state, c, stepOf(p.stepSize), 1);
        exact = exactStep(exact, p, p.stepSize);
        worst = std::max(worst, stateGap(state, exact));
    }
    EXPECT_LT(worst, 3e-5);
}

TEST(AdvanceTrajectory, ConvergesWithTheFourthPowerOfTheStep) {
    // Global error after one second against a fine double reference, at two step sizes.
    PendulumParameters p;
    const MotionCoefficients c = core::deriveCoefficients(p);
    const PendulumState start{0.5f, 3.0f, 1.0f, -1.0f};
    // 10000 steps of 1e-4 make one second. The reference step is 500 times finer than 0.05, so at
    // fourth order its own error is smaller by about 500^4 and does not disturb the measurement.
    Exact reference = exactOf(start);
    for (int i = 0; i < 10000; ++i)
        reference = exactStep(reference, p, 1e-4);
    double errors[2];
    const float steps[2] = {0.1f, 0.05f};
    for (int k = 0; k < 2; ++k) {
        PendulumState state = start;
        // Rounding matters here: 0.1f is slightly more than 0.1, so 1.0 / 0.1f is just under 10
        // and a plain cast would take 9 steps instead of 10.
        advance(state, c, stepOf(steps[k]), static_cast<int>(std::lround(1.0 / steps[k])));
        errors[k] = stateGap(state, reference);
    }
    // At fourth order, halving the step divides the error by 16, and log2(16) is 4. The tolerance
    // of 0.3 accepts ratios from about 13 to 20.
    const double order = std::log2(errors[0] / errors[1]);
    EXPECT_NEAR(order, 4.0, 0.3);
}

TEST(AdvanceTrajectory, WrapsTheAnglesOfARodThatKeepsTurning) {
    const MotionCoefficients c = core::deriveCoefficients(PendulumParameters{});
    const Step step = stepOf(0.02f);
    PendulumState state = core::resetTrajectory(20.0f);
    int wraps = 0;
    for (int i = 0; i < 200; ++i) {
        const PendulumState before = state;
        advance(state, c, step, 1);
        // The range is closed at both ends: a tiny negative angle such as -1e-9 plus twoPi is
        // twoPi again once rounded to single.
        ASSERT_GE(state.theta1, 0.0f);
        ASSERT_LE(state.theta1, core::twoPi);
        ASSERT_GE(state.theta2, 0.0f);
        ASSERT_LE(state.theta2, core::twoPi);
        // At about 20 radians per second a step turns the rod by some 0.4, while a forward wrap
        // lowers the angle by nearly 6, so a drop of more than 3 tells the two apart.
        if (state.theta1 < before.theta1 - 3) {
            // Just below twoPi to just above 0, where the unwrapped step goes just past twoPi;
            // the velocity carries on as if nothing had happened.
            ++wraps;
            // The reference restarts from the state just before the wrap, so it carries the error
            // of one step only and the tolerances below can be tight.
            const Exact unwrapped = exactStep(exactOf(before), PendulumParameters{}, step.size);
            EXPECT_GT(before.theta1, core::twoPi - 1.0f);
            EXPECT_GT(unwrapped[0], core::twoPi);
            EXPECT_NEAR(state.theta1, unwrapped[0] - core::twoPi, 1e-5);
            EXPECT_NEAR(state.omega1, unwrapped[1], 1e-4);
        }
    }
    // Without this the checks inside the branch could pass by never running.
    EXPECT_GE(wraps, 2);
}

// The two runs take turns, so anything a step kept from the previous call, or a result that varied
// between calls, would drive them apart. The comparison after each step names the first one that
// differs.
TEST(AdvanceTrajectory, TrajectoriesWithEqualStartsStayIdentical) {
    const MotionCoefficients c = core::deriveCoefficients(PendulumParameters{});
    PendulumState first = core::resetTrajectory(7.01f);
    PendulumState second = core::resetTrajectory(7.01f);
    for (int i = 0; i < 2000; ++i) {
        advance(first, c, stepOf(0.02f), 1);
        advance(second, c, stepOf(0.02f), 1);
        ASSERT_EQ(core::toVector(first), core::toVector(second)) << "step " << i;
    }
}

TEST(AdvanceTrajectory, IsDeterministicToTheLastBit) {
    // Both default trajectories after 1000 steps (20 seconds), as single-precision bits.
    const PendulumParameters p;
    const MotionCoefficients c = core::deriveCoefficients(p);
    PendulumState first = core::resetTrajectory(p.initialVelocity);
    PendulumState second = core::resetTrajectory(p.otherInitialVelocity);
    advance(first, c, stepOf(p.stepSize), 1000);
    advance(second, c, stepOf(p.stepSize), 1000);
    // Hexadecimal literals give the singles exactly, with no decimal rounding in between. Because
    // the motion magnifies small differences, a last-bit change in an early step is likely to show
    // after 1000.
    EXPECT_EQ(core::toVector(first),
              (StateVector{0x1.20cb16p-1f, 0x1.924bfp+2f, 0x1.5a4aa2p+2f, -0x1.a6e4dp+0f}));
    EXPECT_EQ(core::toVector(second),
              (StateVector{0x1.4ac10ap+2f, 0x1.f32fdep+1f, 0x1.282e6ap-2f, -0x1.1bdc8cp+2f}));
}

TEST(AdvanceTrajectory, RoundsEveryProductAndSumOnItsOwnOnEveryMachine) {
    // From this state a step ends one unit higher in theta2 (0x1.bf82c8p-1) when a product
    // and a sum are fused into one multiply-add, as compilers do by default where the
    // machine has one (x86-64-v3, ARM64). Alone and in a pair, the step rounds each.
    const PendulumParameters p;
    const MotionCoefficients c = core::deriveCoefficients(p);
    const PendulumState start{0x1.d0e5acp+1f, -0x1.b9d892p+3f, 0x1.2ac91ep+0f, -0x1.df1e2ap+3f};
    const StateVector expected{0x1.abc05ep+1f, -0x1.e5144ep+3f, 0x1.bf82c6p-1f, -0x1.c8bc3p+3f};
    const Step step = stepOf(p.stepSize);
    PendulumState single = start;
    advance(single, c, step, 1);
    EXPECT_EQ(core::toVector(single), expected);
    // The same start goes through the first place of a pair and then through the second, with an
    // unrelated trajectory beside it, so both places must round as the single step does.
    PendulumState first = start, other = core::resetTrajectory(7.0f), second = start;
    core::advanceBothTrajectories(first, other, c, step.size, step.half, step.sixth);
    core::advanceBothTrajectories(other, second, c, step.size, step.half, step.sixth);
    EXPECT_EQ(core::toVector(first), expected);
    EXPECT_EQ(core::toVector(second), expected);
}

TEST(AdvanceBothTrajectories, EqualsTwoSingleStepsBitForBit) {
    struct Case {
        const char* what;
        float length2, mass2;
        PendulumState start1, start2;
        float step;
    };
    const Case cases[] = {
        {"default run", 2.0f, 0.5f, core::resetTrajectory(7.0f), core::resetTrajectory(7.01f),
         0.02f},
        {"fast spin", 2.0f, 0.5f, core::resetTrajectory(25.0f), core::resetTrajectory(-30.0f),
         0.02f},
        {"heavy short lower rod", 0.5f, 3.0f, core::resetTrajectory(9.0f),
         core::resetTrajectory(9.0001f), 0.01f},
        {"coarse step", 1.3f, 0.2f, core::resetTrajectory(4.0f), core::resetTrajectory(4.5f),
         0.15f},
        // Angles many turns away, where the sines take their slower road in one lane or both.
        {"far angles", 2.0f, 0.5f, {3e5f, 1.0f, -3e5f, 0.0f}, core::resetTrajectory(7.0f), 0.02f},
        {"far sum", 2.0f, 0.5f, {4e5f, 0.0f, 2e5f, 0.0f}, {1e6f, 2.0f, 1e6f, -2.0f}, 0.02f},
        // Stage angles beyond the reach of the fast sine, until the run overflows.
        {"huge step", 2.0f, 0.5f, core::resetTrajectory(7.0f), core::resetTrajectory(7.01f), 2e5f},
    };
    for (const Case& k : cases) {
        PendulumParameters p;
        p.length2 = k.length2;
        p.mass2 = k.mass2;
        const MotionCoefficients c = core::deriveCoefficients(p);
        const Step step = stepOf(k.step);
        // Both versions start from the same copies and are never brought back together, so each
        // keeps building on its own results for the whole run.
        PendulumState single1 = k.start1, single2 = k.start2;
        PendulumState pair1 = single1, pair2 = single2;
        for (int i = 0; i < 10000; ++i) {
            // The number is 0 when nothing was raised. The first trajectory steps before the
            // second, so an error in the first leaves the second where it was, and the pair has to
            // reproduce that too.
            const int singleError = errorNumberOf([&] {
                advance(single1, c, step, 1);
                advance(single2, c, step, 1);
            });
            const int pairError = errorNumberOf([&] {
                core::advanceBothTrajectories(pair1, pair2, c, step.size, step.half, step.sixth);
            });
            ASSERT_EQ(pairError, singleError) << k.what << ", step " << i;
            ASSERT_EQ(core::toVector(pair1), core::toVector(single1)) << k.what << ", step " << i;
            ASSERT_EQ(core::toVector(pair2), core::toVector(single2)) << k.what << ", step " << i;
            // The error numbers and the states left by the failing step have been compared by now;
            // the run has no valid state to continue from.
            if (singleError != 0)
                break;
        }
    }
}

TEST(AdvanceBothTrajectories, RaisesTheErrorOfTheFirstFailingSingleStep) {
    // Trajectory 1 fails alone, trajectory 2 fails alone, both fail: the errors, and the
    // trajectories left behind, are those of advanceTrajectory on the first, then the second.
    const MotionCoefficients c = core::deriveCoefficients(PendulumParameters{});
    const Step step = stepOf(0.02f);
    const PendulumState calm = core::resetTrajectory(7.0f);
    // 1e30 fits in a single, whose limit is about 3.4e38, but its square, which the equations of
    // motion need, does not.
    const PendulumState wild = core::resetTrajectory(1e30f);
    const PendulumState starts[][2] = {{wild, calm}, {calm, wild}, {wild, wild}};
    for (const auto& start : starts) {
        PendulumState single1 = start[0], single2 = start[1];
        const int singleError = errorNumberOf([&] {
            advance(single1, c, step, 1);
            advance(single2, c, step, 1);
        });
        PendulumState pair1 = start[0], pair2 = start[1];
        const int pairError = errorNumberOf([&] {
            core::advanceBothTrajectories(pair1, pair2, c, step.size, step.half, step.sixth);
        });
        // Checked against the fixed number as well, since two calls that both raised nothing would
        // also agree with each other.
        EXPECT_EQ(pairError, base::error::overflow);
        EXPECT_EQ(pairError, singleError);
        EXPECT_EQ(core::toVector(pair1), core::toVector(single1));
        EXPECT_EQ(core::toVector(pair2), core::toVector(single2));
    }
}

TEST(SineCosine, AgreesWithTheStandardLibraryWithinOneUnitInTheLastPlace) {
    // Read as integers, neighbouring doubles of the same sign differ by 1, so the difference
    // counts the representable steps between them.
    auto ulps = [](double a, double b) {
        return std::abs(core::bitCast<std::int64_t>(a) - core::bitCast<std::int64_t>(b));
    };
    // Signed zeros, tiny values, and both sides of 2^19, where sineCosine changes its method.
    std::vector<double> arguments = {0.0,     -0.0,       1e-300, -1e-30, 0x1p19,
                                     -0x1p19, 0x1p19 + 1, 1e10,   -3e38};
    for (int k = -2000; k <= 2000; ++k) {
        // Near the multiples of pi/4, where the reduction and the quadrants meet.
        const float nearest = static_cast<float>(k * 0.7853981633974483);
        // The neighbours are those of a single, since nearest is one. The last two entries fall
        // off the pi/4 grid: a dense set within about 25 of 0 and a coarse one out to about 6600.
        arguments.insert(arguments.end(),
                         {nearest, std::nextafter(nearest, 1e9f), std::nextafter(nearest, -1e9f),
                          k * 0.0123457, k * 3.3 + 0.1});
    }
    for (const double x : arguments) {
        const core::SineCosine<double> single = core::sineCosine(x);
        ASSERT_LE(ulps(single.sine, std::sin(x)), 1) << x;
        ASSERT_LE(ulps(single.cosine, std::cos(x)), 1) << x;
        // A double may be off by one unit, but rounded to single, the precision of the stored
        // state, it must match the library exactly.
        ASSERT_EQ(static_cast<float>(single.sine), static_cast<float>(std::sin(x))) << x;
        ASSERT_EQ(static_cast<float>(single.cosine), static_cast<float>(std::cos(x))) << x;
        ASSERT_EQ(core::bitCast<std::uint64_t>(core::sine(x)),
                  core::bitCast<std::uint64_t>(single.sine))
            << x;
        const core::SineCosine<core::DoublePair> pair = core::sineCosine(core::DoublePair{x, -x});
        ASSERT_EQ(core::bitCast<std::uint64_t>(pair.sine[0]),
                  core::bitCast<std::uint64_t>(single.sine))
            << x;
        ASSERT_EQ(core::bitCast<std::uint64_t>(pair.cosine[0]),
                  core::bitCast<std::uint64_t>(single.cosine))
            << x;
    }
}

// Past 2^19 the reduction by three parts of pi/2 would lose bits, so the sine and cosine
// there are the standard library's, to the bit, in either lane of a pair.
TEST(SineCosine, FarOutAreTheStandardLibrarysToTheBit) {
    const double farOut[] = {std::nextafter(524288.0, 1e9), -524289.0, 1e6,  123456789.125,
                             1e10,  -1e15, 3e20, 1e22, 1e300, -1.7976931348623157e308};
    for (const double x : farOut) {
        SCOPED_TRACE(x);
        const core::SineCosine<double> single = core::sineCosine(x);
        EXPECT_EQ(core::bitCast<std::uint64_t>(single.sine), core::bitCast<std::uint64_t>(std::sin(x)));
        EXPECT_EQ(core::bitCast<std::uint64_t>(single.cosine), core::bitCast<std::uint64_t>(std::cos(x)));
        EXPECT_EQ(core::bitCast<std::uint64_t>(core::sine(x)), core::bitCast<std::uint64_t>(std::sin(x)));
        // The companion 0.5 is well inside the fast range, so the two lanes need different methods
        // at once, with the far value in each lane in turn.
        for (const core::DoublePair pair : {core::DoublePair{x, 0.5}, core::DoublePair{0.5, x}}) {
            // Every far value exceeds 2^19 in magnitude, so none can be mistaken for the companion
            // 0.5.
            const int lane = pair[0] == x ? 0 : 1;
            const core::SineCosine<core::DoublePair> both = core::sineCosine(pair);
            EXPECT_EQ(core::bitCast<std::uint64_t>(both.sine[lane]),
                      core::bitCast<std::uint64_t>(std::sin(x)));
            EXPECT_EQ(core::bitCast<std::uint64_t>(both.cosine[lane]),
                      core::bitCast<std::uint64_t>(std::cos(x)));
        }
    }
}

TEST(AdvanceTrajectory, ADoubledStepCarriesTheStateOnAndHalvesBackExactly) {
    const MotionCoefficients c = core::deriveCoefficients(PendulumParameters{});
    for (const float size : {0.02f, 0.0123f, 1e-6f, 3.0f}) {
        // Doubling and halving change only the exponent of a single, so the way back is exact as
        // long as neither end of the range is reached.
        const float doubled = core::store(2.0 * size);
        EXPECT_EQ(core::store(double{doubled} / 2), size);
    }
    PendulumState state = core::resetTrajectory(7.0f);
    // Fifty steps first, so the comparison starts from a moving, bent pendulum instead of the
    // special state with both angles 0.
    advance(state, c, stepOf(0.02f), 50);
    PendulumState small = state;
    advance(small, c, stepOf(0.02f), 2);
    advance(state, c, stepOf(core::store(2.0 * 0.02f)), 1);
    // One doubled step lands where two single steps do, up to the method's error.
    EXPECT_LT(stateGap(state, exactOf(small)), 1e-3);
    // A gap of exactly 0 would suggest that the doubled size was not used as one larger step.
    EXPECT_GT(stateGap(state, exactOf(small)), 0.0);
}

TEST(AdvanceTrajectory, RaisesOverflowBeforeANonFiniteValueIsStored) {
    struct Case {
        const char* what;
        PendulumState start;
        float step;
    };
    // The first two fail on a squared velocity, 1e60 and 1e50; the huge step on 7 x 1e38, past the
    // limit of a single. In the last the square, 1e30, still fits, so the values must grow further
    // before they overflow.
    const Case cases[] = {
        {"huge velocity", core::resetTrajectory(1e30f), 0.02f},
        {"huge lower velocity", {1.0f, 0.0f, 2.0f, 1e25f}, 0.02f},
        {"huge step", core::resetTrajectory(7.0f), 1e38f},
        {"slow growth", core::resetTrajectory(1e15f), 0.02f},
    };
    const MotionCoefficients c = core::deriveCoefficients(PendulumParameters{});
    for (const Case& k : cases) {
        PendulumState state = k.start;
        const Step step = stepOf(k.step);
        // Up to 100 steps are allowed, because the error may come later than the first; the call
        // ends at the step that raises it.
        EXPECT_EQ(errorNumberOf([&] { advance(state, c, step, 100); }), base::error::overflow)
            << k.what;
    }
}

TEST(AdvanceTrajectory, InvalidMassesOrLengthsRaiseDivisionByZero) {
    struct Case {
        const char* what;
        float length1, mass1, mass2;
    };
    // Each case makes the determinant of the equations 0, so the accelerations have no solution.
    const Case cases[] = {
        {"no mass at all", 1.0f, 0.0f, 0.0f},
        {"upper rod of length 0", 0.0f, 1.0f, 0.5f},
        {"no lower mass", 1.0f, 1.0f, 0.0f},
    };
    for (const Case& k : cases) {
        PendulumParameters p;
        p.length1 = k.length1;
        p.mass1 = k.mass1;
        p.mass2 = k.mass2;
        // The coefficients are derived inside the guarded call, since they already divide by the
        // sum of the masses: the error may come from there or from the step, and either is
        // accepted.
        const int number = errorNumberOf([&] {
            PendulumState state = core::resetTrajectory(7.0f);
            advance(state, core::deriveCoefficients(p), stepOf(0.02f), 1);
        });
        EXPECT_EQ(number, base::error::divisionByZero) << k.what;
    }
}
