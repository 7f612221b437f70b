#pragma once
// The run loop's two trajectories without a screen, for the commands that only compute:
// the run's start as the run loop makes it, and its passes, in the same single-precision
// arithmetic.
#include "core/numeric.hpp"
#include "core/pendulum.hpp"
#include "display/animation.hpp"

namespace pendulum::lab {

class TwinRun {
public:
    // Raises the model's numbered errors, as the run's start does.
    TwinRun(const core::PendulumParameters& p, const core::RunStart& start)
        : p_(p), trajectory1_(start.first), trajectory2_(start.second),
          halfStep_(core::store(double{p.stepSize} / 2)),
          sixthStep_(core::store(double{p.stepSize} / 6)),
          coefficients_(core::deriveCoefficients(p, start)) {}
    // From the program's start.
    explicit TwinRun(const core::PendulumParameters& p) : TwinRun(p, core::hangingStart(p)) {}

    // Both trajectories one Runge-Kutta step on, trajectory 1 first.
    void pass() {
        core::advanceBothTrajectories(trajectory1_, trajectory2_, coefficients_, p_.stepSize,
                                      halfStep_, sixthStep_);
    }

    // The separation the animation would draw for the current pass.
    float separation() const {
        return display::separationOf(display::imageOf(trajectory1_, p_),
                                     display::imageOf(trajectory2_, p_), p_);
    }

    const core::PendulumState& trajectory1() const { return trajectory1_; }
    const core::PendulumState& trajectory2() const { return trajectory2_; }
    const core::MotionCoefficients& coefficients() const { return coefficients_; }

private:
    core::PendulumParameters p_; // a copy: the run outlives no caller's records
    core::PendulumState trajectory1_;
    core::PendulumState trajectory2_;
    float halfStep_;
    float sixthStep_;
    core::MotionCoefficients coefficients_;
};

} // namespace pendulum::lab
