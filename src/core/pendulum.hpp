#pragma once
// The frictionless planar double pendulum: two massless rods and two point masses, the
// upper rod hanging from a fixed pivot. Its equations of motion and the fixed-step
// fourth-order Runge-Kutta step that advances one trajectory.
//
// Angles are measured from the downward vertical in radians; a positive angle swings the
// rod to the right. With the pivot at the origin and y upward, the upper mass is at
// (length1 sin theta1, -length1 cos theta1) and the lower mass that plus
// (length2 sin theta2, -length2 cos theta2).
#include <array>
#include <cstdint>

namespace pendulum::core {

inline constexpr float gravity = 9.8f; // in the length unit of the rods per second squared

// The quantities the user sets. In the interactive program length1, mass1 and gravity stay
// as they are here and the user enters ratios to them; the lab commands also set those
// three (any pendulum, in any unit of length and mass).
struct PendulumParameters {
    float length1 = 1.0f;               // upper rod
    float length2 = 2.0f;               // lower rod
    float mass1 = 1.0f;                 // upper mass
    float mass2 = 0.5f;                 // lower mass
    float initialVelocity = 7.0f;       // radians per second, upper rod of trajectory 1
    float otherInitialVelocity = 7.01f; // radians per second, upper rod of trajectory 2
    float stepSize = 0.02f;             // seconds per integration step
    float gravity = core::gravity;      // length units per second squared
};

// One trajectory: angles in radians from the downward vertical, in [0, twoPi] after
// every step; angular velocities in radians per second, never wrapped.
struct PendulumState {
    float theta1 = 0;
    float omega1 = 0;
    float theta2 = 0; // absolute angle of the lower rod, not relative to the upper one
    float omega2 = 0;
};

// The state order as an array: theta1, omega1, theta2, omega2.
using StateVector = std::array<float, 4>;
inline StateVector toVector(const PendulumState& s) {
    return {s.theta1, s.omega1, s.theta2, s.omega2};
}
inline PendulumState toState(const StateVector& v) {
    return {v[0], v[1], v[2], v[3]};
}

// Products of masses, lengths and gravity used by the equations of motion, and the start
// energies of the run. Derived at the start of every run and not refreshed otherwise.
struct MotionCoefficients {
    float lowerOnUpperGravity = 0;  // mass2 g length1
    float lowerGravity = 0;         // mass2 g length2
    float upperGravity = 0;         // (mass1 + mass2) g length1
    float lowerOnUpperInertia = 0;  // mass2 length1^2
    float couplingInertia = 0;      // mass2 length1 length2
    float lowerInertia = 0;         // mass2 length2^2
    float upperInertia = 0;         // (mass1 + mass2) length1^2
    float reducedLowerInertia = 0;  // mass2^2 / (mass1 + mass2) length2^2
    float startKineticEnergy1 = 0;  // of trajectory 1 at the start of the run
    float startKineticEnergy2 = 0;  // of trajectory 2
    float startPotentialEnergy = 0; // shared: both start with the same angles
};

// Where the two trajectories of a run start. They differ only in the upper rod's start
// velocity. The program's runs start hanging straight down with only the upper rod moving;
// a lab command may start anywhere.
struct RunStart {
    PendulumState first;
    PendulumState second;
};

// The program's start: both rods hanging down, the upper rod moving at each trajectory's
// start velocity.
RunStart hangingStart(const PendulumParameters& parameters);

// The run's controls, owned by the run loop.
struct RunControls {
    std::int32_t stepCount = 0; // passes since the run started or the step size last changed; wraps
    float delay = 0;            // speed setting, a non-negative multiple of 3
    float halfStep = 0;         // stepSize / 2, seconds
    float sixthStep = 0;        // stepSize / 6, seconds
    float windowHalfHeight = 0; // half the height of the logical drawing window, length units
    float bobRadius = 0;        // radius of the circles drawn for the masses, length units
    std::int32_t idleCount = 0; // idle iterations of the last pass
};

// The coefficients of a run from the program's start (hangingStart), or from `start`. The
// start energies are those of the general formulas; from a hanging start they reduce to
// (mass1 + mass2) length1^2 velocity^2 / 2 and mass1 g length2, bit for bit.
MotionCoefficients deriveCoefficients(const PendulumParameters& parameters);
MotionCoefficients deriveCoefficients(const PendulumParameters& parameters, const RunStart& start);
PendulumState resetTrajectory(float velocity);

// The equations of motion: d/dt of (theta1, omega1, theta2, omega2).
StateVector evaluateDerivatives(const StateVector& input, const MotionCoefficients& c);

// One Runge-Kutta step of length `step` followed by the angle wrap. `halfStep` and
// `sixthStep` are the caller's step / 2 and step / 6; the step divides nothing itself.
void advanceTrajectory(PendulumState& state, const MotionCoefficients& c, float step,
                       float halfStep, float sixthStep);

// Advances the two lock-step trajectories of a run by one step each, with the same
// coefficients and step values; the result is bit for bit that of advanceTrajectory on
// `first` and then on `second`, computed for both at once. When a step raises an error,
// neither trajectory is changed.
void advanceBothTrajectories(PendulumState& first, PendulumState& second,
                             const MotionCoefficients& c, float step, float halfStep,
                             float sixthStep);

} // namespace pendulum::core
