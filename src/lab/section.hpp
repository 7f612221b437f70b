#pragma once
// `pendulum section`: a Poincaré section of the pendulum at one energy.
//
// Every start lies on the section itself, with energy E: the lower rod hanging
// (theta2 = 0) and swinging upward (omega2 > 0), the upper rod at rest at one of N angles
// spread evenly across the interval its energy allows, omega2 from E. Each is integrated
// in double precision by the classical Runge-Kutta method (the model's equations, as the
// spectrum integrates them) for T seconds. Whenever the lower rod passes theta2 = 0
// (modulo 2 pi) upward, (theta1, omega1) is recorded: the moment is found within the step
// on the cubic (Hermite) interpolant of theta2, from the states and rates at both ends of
// the step, and the state there from the same interpolants, so a crossing is exact to the
// step's accuracy, not the nearest step's state.
//
// Energies are those of `record`: potential energy counted from the lowest level the lower
// mass can reach, length1 + length2 below the pivot.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/pendulum.hpp"
#include "lab/tangent.hpp"

namespace pendulum::lab {

// The total energy of a state in double, from the run's coefficients.
double sectionEnergy(const core::PendulumParameters& parameters,
                     const core::MotionCoefficients& coefficients, const Vector4& state);

// The least energy of a start on the section: both rods hanging at rest.
double leastSectionEnergy(const core::PendulumParameters& parameters);

struct SectionSettings {
    core::PendulumParameters parameters;
    double energy = 0;    // must be above leastSectionEnergy
    int starts = 12;
    double time = 200;    // seconds
    double step = 0.001;  // seconds
    int threads = 1;      // the starts run on up to this many; the result is the same
};

struct Crossing {
    int start = 0;     // from 0
    double time = 0;   // seconds
    double theta1 = 0; // in [-pi, pi]
    double omega1 = 0;
    double omega2 = 0; // > 0
};

struct Section {
    std::vector<Vector4> starts;     // each start's state, on the section
    std::vector<Crossing> crossings; // start by start, in time; each start's own at time 0 first
    bool stopped = false;            // ended by a stop signal
};

// The starts alone.
std::vector<Vector4> sectionStarts(const core::PendulumParameters& parameters, double energy,
                                   int count);

// Integrates every start. Checks stopRequested() now and then. NumberedError 6 when the
// state stops being finite.
Section computeSection(const SectionSettings& settings);

} // namespace pendulum::lab
