// The energy of a trajectory and its change since the start of the run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/errors.hpp"
#include "core/energy.hpp"
#include "core/numeric.hpp"
#include "core/pendulum.hpp"
#include "support/errors.hpp"

using namespace pendulum;
using core::PendulumParameters;
using core::PendulumState;
using core::TrajectoryEnergy;

namespace {

using testing_support::errorNumberOf;

} // namespace

// Two routes to the same energies are compared: measureEnergy works from a state,
// deriveCoefficients straight from the parameters. If they differed, a run would report a change
// of energy before its first step.
TEST(MeasureEnergy, AStartStateHasTheStartEnergiesOfTheRun) {
    const PendulumParameters p;
    const core::MotionCoefficients c = core::deriveCoefficients(p);
    const TrajectoryEnergy first = core::measureEnergy(core::resetTrajectory(p.initialVelocity), p);
    EXPECT_EQ(first.kinetic, c.startKineticEnergy1);
    EXPECT_EQ(first.potential, c.startPotentialEnergy);
    EXPECT_EQ(core::energyChangePercent(first, c.startKineticEnergy1, c.startPotentialEnergy),
              0.0f);

    // 7.01 squared is rounded in two stored steps here and once in the start energy.
    const TrajectoryEnergy second =
        core::measureEnergy(core::resetTrajectory(p.otherInitialVelocity), p);
    // The kinetic energy may differ in the last bits, hence the looser comparison. The potential
    // energy does not depend on the velocity, so it must still match exactly.
    EXPECT_FLOAT_EQ(second.kinetic, c.startKineticEnergy2);
    EXPECT_EQ(second.potential, c.startPotentialEnergy);
    EXPECT_NEAR(core::energyChangePercent(second, c.startKineticEnergy2, c.startPotentialEnergy),
                0.0f, 1e-5);
}

TEST(MeasureEnergy, IsTheKineticAndPotentialEnergyOfTheTwoMasses) {
    // Only the second length and mass vary; the first ones keep their defaults. The state lists
    // angle and angular velocity of the first arm, then those of the second.
    struct Case {
        float length2, mass2;
        PendulumState state;
    };
    const Case cases[] = {
        {2.0f, 0.5f, {0.0f, 2.0f, 0.0f, 0.0f}},
        {2.0f, 0.5f, {3.14159274f, 0.0f, 3.14159274f, 0.0f}}, // both masses at the top, at rest
        {2.0f, 0.5f, {1.0f, -3.0f, 2.5f, 4.0f}},
        {0.5f, 3.0f, {5.5f, 6.0f, 0.3f, -7.0f}},
        {1.3f, 0.2f, {2.0f, 1.0f, 6.0f, 1.0f}},
    };
    for (const Case& k : cases) {
        PendulumParameters p;
        p.length2 = k.length2;
        p.mass2 = k.mass2;
        // The inputs are widened to double before any arithmetic, so the reference carries far
        // less rounding error than the singles it is compared with.
        const double m1 = p.mass1, m2 = p.mass2, l1 = p.length1, l2 = p.length2, g = core::gravity;
        const PendulumState& s = k.state;
        // Velocities of the masses from the positions (l1 sin t1, -l1 cos t1) and that plus
        // (l2 sin t2, -l2 cos t2); heights above the lowest point, l1 + l2 below the pivot.
        const double vx1 = l1 * std::cos(s.theta1) * s.omega1,
                     vy1 = l1 * std::sin(s.theta1) * s.omega1;
        // The second mass is carried along by the first, so its velocity is the sum of both. With
        // both arms hanging and the second at rest, vx2 equals vx1 and both masses move alike.
        const double vx2 = vx1 + l2 * std::cos(s.theta2) * s.omega2;
        const double vy2 = vy1 + l2 * std::sin(s.theta2) * s.omega2;
        const double kinetic =
            0.5 * m1 * (vx1 * vx1 + vy1 * vy1) + 0.5 * m2 * (vx2 * vx2 + vy2 * vy2);
        // Hanging straight down gives l2 here and 0 for the second mass. With both at the top the
        // heights are 2 l1 + l2 and 2 l1 + 2 l2.
        const double height1 = l1 + l2 - l1 * std::cos(s.theta1);
        const double height2 = height1 - l2 * std::cos(s.theta2);
        const double potential = m1 * g * height1 + m2 * g * height2;

        const TrajectoryEnergy e = core::measureEnergy(s, p);
        // The tolerance grows with the energy but does not fall below 1e-5. A purely relative one
        // would be zero for the case at rest, whose kinetic energy is 0.
        EXPECT_NEAR(e.kinetic, kinetic, 1e-5 * (1 + kinetic)) << k.length2 << "/" << k.mass2;
        EXPECT_NEAR(e.potential, potential, 1e-5 * (1 + potential)) << k.length2 << "/" << k.mass2;
    }
}

TEST(EnergyChangePercent, IsTheChangeOfTotalEnergyAsAShareOfTheStartKineticEnergy) {
    struct Case {
        TrajectoryEnergy now;
        float startKinetic, startPotential;
        // Kept in double and narrowed once at the comparison, which is exact. Writing
        // double{19.6f} keeps the rounding of the single 19.6f, which a plain 19.6 would not have.
        double expected;
    };
    // The potential energy counts in the change but not in the divisor. In the third case the
    // change is 25 - 36.75 - 19.6 + 40 = 8.65, about 23.5 percent of 36.75; in the fourth the loss
    // is about 153 percent, more than 100.
    const Case cases[] = {
        {{36.75f, 19.6f}, 36.75f, 19.6f, 0.0},
        {{10.0f, 19.6f}, 36.75f, 19.6f, (10.0 - 36.75) * 100 / 36.75}, // energy lost
        {{40.0f, 25.0f}, 36.75f, 19.6f, (25.0 - 36.75 - double{19.6f} + 40.0) * 100 / 36.75},
        {{0.0f, 0.0f}, 36.75f, 19.6f, (-36.75 - double{19.6f}) * 100 / 36.75},
        {{1e6f, 0.0f}, 0.5f, 0.0f, 1e6 * 100 / 0.5 - 100}, // too wide for ####.##
    };
    for (const Case& k : cases)
        EXPECT_EQ(core::energyChangePercent(k.now, k.startKinetic, k.startPotential),
                  static_cast<float>(k.expected))
            << k.now.kinetic << " " << k.now.potential;
}

TEST(EnergyChangePercent, RaisesDivisionByZeroForARunStartedAtRestAndOverflowBeyondSingles) {
    EXPECT_EQ(errorNumberOf([] {
                  core::energyChangePercent({1.0f, 19.6f}, 0.0f, 19.6f);
              }),
              base::error::divisionByZero);
    // Zero divided by zero raises the same error as any other division by zero, so a run at rest
    // does not yield a NaN.
    EXPECT_EQ(errorNumberOf([] {
                  core::energyChangePercent({0.0f, 0.0f}, 0.0f, 0.0f);
              }),
              base::error::divisionByZero);
    // Each energy fits a single, but their sum of 6e38 is already beyond the largest one, about
    // 3.4e38, and the division by 1e-3 takes it further.
    EXPECT_EQ(errorNumberOf([] {
                  core::energyChangePercent({3e38f, 3e38f}, 1e-3f, 0.0f);
              }),
              base::error::overflow);
    // Here the energy itself overflows, before any percentage is taken: the square of 3e20 is
    // 9e40.
    EXPECT_EQ(errorNumberOf([] {
                  core::measureEnergy({0.0f, 3e20f, 0.0f, 0.0f}, PendulumParameters{});
              }),
              base::error::overflow);
}

TEST(EnergyChangePercent, StaysSmallOverADefaultRun) {
    // The pendulum has no friction: what changes is error of the integration.
    const PendulumParameters p;
    const core::MotionCoefficients c = core::deriveCoefficients(p);
    PendulumState first = core::resetTrajectory(p.initialVelocity);
    PendulumState second = core::resetTrajectory(p.otherInitialVelocity);
    // Both fractions depend on the step size alone, which stays the same for the whole run, so
    // they are worked out once before the loop.
    const float half = core::store(double{p.stepSize} / 2),
                sixth = core::store(double{p.stepSize} / 6);
    for (int i = 0; i < 3000; ++i) {
        core::advanceBothTrajectories(first, second, c, p.stepSize, half, sixth);
        // Measures after steps 100, 200 and so on up to 3000, which makes 30 checks along the run
        // and not just one at its end.
        if (i % 100 != 99)
            continue;
        // Each trajectory is measured against its own start kinetic energy, since the two start
        // with different velocities. The start potential energy is common to both.
        const float change1 = core::energyChangePercent(
            core::measureEnergy(first, p), c.startKineticEnergy1, c.startPotentialEnergy);
        const float change2 = core::energyChangePercent(
            core::measureEnergy(second, p), c.startKineticEnergy2, c.startPotentialEnergy);
        // The assertion ends the test at the first bad step, so the message names where the drift
        // began to show. A NaN fails it too, because it is not less than anything.
        ASSERT_LT(std::abs(change1), 0.1f) << "step " << i;
        ASSERT_LT(std::abs(change2), 0.1f) << "step " << i;
    }
}
