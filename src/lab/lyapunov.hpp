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
// run loop runs them until the separation first exceeds 0.1 (or the time is up), and the
// slope of ln(separation) against time is fitted over the exponential stretch: the
// second half of that time. The first half holds the early rise, which grows like t (the
// copies start apart in velocity only), not exponentially. One pair is one sample of the
// largest exponent; the rate is measured on several nearby pairs: the demo's own, and
// others whose start angles are moved by 0.05 rad along a circle about the demo's, each
// with the demo's velocities.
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
    // ln(separation) of the passes before the separation exceeded the threshold, at most
    // `kept` of them evenly spaced (every pass while there are few; then every second,
    // every fourth...), and the last one always.
    std::vector<double> times;          // seconds
    std::vector<double> logSeparations; // ln(separation) at those passes
    std::optional<double> rate;         // fitted slope, 1/s; empty with fewer than two passes
    double intercept = 0;               // of the fitted line
    double rSquared = 0;                // of the fit
    double fitFrom = 0, fitTo = 0;      // seconds: the stretch fitted
    std::int64_t passes = 0;            // passes run
};

// How many passes a DemoDivergence keeps at most.
inline constexpr std::size_t keptPasses = 8192;

// Runs the demo's two copies for at most `maxTime` seconds, until the separation first
// exceeds `threshold`. Raises the model's numbered errors.
DemoDivergence measureDemoDivergence(const core::PendulumParameters& parameters, double maxTime,
                                     double threshold = 0.1);
// The same from `start`.
DemoDivergence measureDemoDivergence(const core::PendulumParameters& parameters,
                                     const core::RunStart& start, double maxTime,
                                     double threshold = 0.1);

struct DemoRates {
    std::vector<DemoDivergence> pairs; // the demo's own pair first
    std::optional<double> mean;        // of the pairs' rates, 1/s; empty when none has one
    std::optional<double> spread;      // their sample standard deviation; with two or more
    double meanRSquared = 0;           // of the pairs' fits
};

// The demo's pair and `pairs` - 1 nearby ones: pair k (from 1) starts at theta1 + 0.05
// cos a, theta2 + 0.05 sin a (rounded to single), a = 2 pi (k - 1) / (pairs - 1). Each pair
// as measureDemoDivergence; the pairs run on up to `threads` threads, the results the same
// for any number. Raises the first pair's numbered error.
DemoRates measureDemoRates(const core::PendulumParameters& parameters, const core::RunStart& start,
                           double maxTime, int pairs, int threads = 1);

} // namespace pendulum::lab
