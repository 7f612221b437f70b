#pragma once
// `pendulum lyapunov`: how fast nearby starts of the pendulum drift apart.
//
// The Lyapunov spectrum of trajectory 1's start state: the model's equations in double
// precision together with their tangent equations for four displacement vectors, by the
// classical Runge-Kutta method at a fixed step; after every step the vectors are made
// orthonormal again (Gram-Schmidt), and the logarithms of their stretch factors, summed
// and divided by the time, are the exponents, in 1/s with natural logarithms. The system
// is Hamiltonian, so they come in pairs of opposite sign and two of them are 0.
//
// Beside it, the rate the demo itself shows: its two single-precision copies run as the
// run loop runs them, and the slope of ln(separation) against time is fitted over the
// passes before the separation first exceeds 0.1.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/pendulum.hpp"

namespace pendulum::lab {

struct LyapunovSpectrum {
    std::array<double, 4> exponents{}; // 1/s, descending
    double sum = 0;                    // of the exponents, 1/s
    std::int64_t steps = 0;            // Runge-Kutta steps taken
    // The running estimates (sum of logarithms / time) at evenly spaced times, one
    // column per displacement vector, in the order Gram-Schmidt keeps them.
    std::vector<double> sampleTimes;
    std::vector<std::array<double, 4>> runningEstimates;
};

// Integrates over `time` seconds (rounded to whole steps of `step`) from trajectory 1's
// start. Keeps about `samples` running estimates. NumberedError 6 when the state or a
// stretch factor stops being finite.
LyapunovSpectrum computeSpectrum(const core::PendulumParameters& parameters, double time,
                                 double step, int samples = 1000);
// The same from `start` (trajectory 1's state at time 0).
LyapunovSpectrum computeSpectrum(const core::PendulumParameters& parameters,
                                 const core::PendulumState& start, double time, double step,
                                 int samples = 1000);

struct DemoDivergence {
    std::vector<double> times;          // seconds, of the passes fitted
    std::vector<double> logSeparations; // ln(separation) at those passes
    std::optional<double> rate;         // fitted slope, 1/s; empty with fewer than two passes
    double intercept = 0;               // of the fitted line
    std::int64_t passes = 0;            // passes run
};

// Runs the demo's two copies for at most `maxTime` seconds, until the separation first
// exceeds `threshold`. Raises the model's numbered errors.
DemoDivergence measureDemoDivergence(const core::PendulumParameters& parameters, double maxTime,
                                     double threshold = 0.1);
// The same from `start`.
DemoDivergence measureDemoDivergence(const core::PendulumParameters& parameters,
                                     const core::RunStart& start, double maxTime,
                                     double threshold = 0.1);

} // namespace pendulum::lab
