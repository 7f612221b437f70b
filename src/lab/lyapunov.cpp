// The Lyapunov spectrum by the tangent equations, and the demo's divergence rate.
#include "lab/lyapunov.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/errors.hpp"
#include "core/numeric.hpp"
#include "lab/tangent.hpp"
#include "lab/twin_run.hpp"

namespace pendulum::lab {

namespace {

// The state and four displacement vectors, the vectors as the columns of `basis`.
struct TangentState {
    Vector4 y;
    Matrix4 basis; // [component][vector]
};

// d/dt of the state and of the vectors: f(y) and J(y) basis.
TangentState rates(const TangentEquations& equations, const TangentState& at) {
    Matrix4 j;
    TangentState rate;
    rate.y = equations.derivativesAndJacobian(at.y, j);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            rate.basis[row][column] = j[row][0] * at.basis[0][column] +
                                      j[row][1] * at.basis[1][column] +
                                      j[row][2] * at.basis[2][column] +
                                      j[row][3] * at.basis[3][column];
    return rate;
}

// x + h r, component by component.
TangentState advanced(const TangentState& x, double h, const TangentState& r) {
    TangentState out;
    for (int i = 0; i < 4; ++i) {
        out.y[i] = x.y[i] + h * r.y[i];
        for (int column = 0; column < 4; ++column)
            out.basis[i][column] = x.basis[i][column] + h * r.basis[i][column];
    }
    return out;
}

// One classical Runge-Kutta step of the joint system.
void rungeKuttaStep(const TangentEquations& equations, TangentState& x, double h) {
    const TangentState k1 = rates(equations, x);                       // f(x)
    const TangentState k2 = rates(equations, advanced(x, h / 2, k1));  // f(x + h/2 k1)
    const TangentState k3 = rates(equations, advanced(x, h / 2, k2));  // f(x + h/2 k2)
    const TangentState k4 = rates(equations, advanced(x, h, k3));      // f(x + h k3)
    // x + h/6 (k1 + 2 k2 + 2 k3 + k4)
    for (int i = 0; i < 4; ++i) {
        x.y[i] += h / 6 * (k1.y[i] + 2 * k2.y[i] + 2 * k3.y[i] + k4.y[i]);
        for (int c = 0; c < 4; ++c)
            x.basis[i][c] += h / 6 *
                             (k1.basis[i][c] + 2 * k2.basis[i][c] + 2 * k3.basis[i][c] +
                              k4.basis[i][c]);
    }
}

// Modified Gram-Schmidt on the columns; adds ln of each column's stretch to `logSums`.
void reorthonormalise(Matrix4& basis, std::array<double, 4>& logSums) {
    for (int c = 0; c < 4; ++c) {
        for (int previous = 0; previous < c; ++previous) {
            double projection = 0;
            for (int i = 0; i < 4; ++i)
                projection += basis[i][previous] * basis[i][c];
            for (int i = 0; i < 4; ++i)
                basis[i][c] -= projection * basis[i][previous];
        }
        double squared = 0;
        for (int i = 0; i < 4; ++i)
            squared += basis[i][c] * basis[i][c];
        const double norm = std::sqrt(squared);
        if (!(norm > 0 && std::isfinite(norm)))
            throw base::NumberedError(base::error::overflow);
        for (int i = 0; i < 4; ++i)
            basis[i][c] /= norm;
        logSums[c] += std::log(norm);
    }
}

} // namespace

LyapunovSpectrum computeSpectrum(const core::PendulumParameters& parameters, double time,
                                 double step, int samples) {
    return computeSpectrum(parameters, core::resetTrajectory(parameters.initialVelocity), time,
                           step, samples);
}

LyapunovSpectrum computeSpectrum(const core::PendulumParameters& parameters,
                                 const core::PendulumState& start, double time, double step,
                                 int samples) {
    const TangentEquations equations(core::deriveCoefficients(parameters));
    TangentState x;
    x.y = {start.theta1, start.omega1, start.theta2, start.omega2};
    // The displacement vectors start as the columns of a Hadamard matrix / 2, each with
    // a share of every component: the start state moves along theta1 alone, and a first
    // vector along the flow would take long to leave that direction, where nothing grows.
    static constexpr double hadamard[4][4] = {
        {1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            x.basis[i][c] = hadamard[i][c] / 2;

    LyapunovSpectrum spectrum;
    spectrum.steps = static_cast<std::int64_t>(std::clamp(std::round(time / step), 1.0, 0x1p62));
    const std::int64_t sampleEvery =
        std::max<std::int64_t>(1, spectrum.steps / std::max(1, samples));
    std::array<double, 4> logSums{};
    for (std::int64_t n = 1; n <= spectrum.steps; ++n) {
        rungeKuttaStep(equations, x, step);
        if (!(std::isfinite(x.y[0]) && std::isfinite(x.y[1]) && std::isfinite(x.y[2]) &&
              std::isfinite(x.y[3])))
            throw base::NumberedError(base::error::overflow);
        reorthonormalise(x.basis, logSums);
        if (n % sampleEvery == 0 || n == spectrum.steps) {
            const double t = double(n) * step;
            spectrum.sampleTimes.push_back(t);
            spectrum.runningEstimates.push_back(
                {logSums[0] / t, logSums[1] / t, logSums[2] / t, logSums[3] / t});
        }
    }
    const double total = double(spectrum.steps) * step;
    for (int c = 0; c < 4; ++c)
        spectrum.exponents[c] = logSums[c] / total;
    std::sort(spectrum.exponents.begin(), spectrum.exponents.end(), std::greater<>());
    spectrum.sum = spectrum.exponents[0] + spectrum.exponents[1] + spectrum.exponents[2] +
                   spectrum.exponents[3];
    return spectrum;
}

DemoDivergence measureDemoDivergence(const core::PendulumParameters& p, double maxTime,
                                     double threshold) {
    return measureDemoDivergence(p, core::hangingStart(p), maxTime, threshold);
}

DemoDivergence measureDemoDivergence(const core::PendulumParameters& p,
                                     const core::RunStart& start, double maxTime,
                                     double threshold) {
    DemoDivergence demo;
    TwinRun run(p, start);

    // At most 2^62 passes, so that the count stays an integer.
    const auto passes =
        static_cast<std::int64_t>(std::min(std::floor(maxTime / p.stepSize), 0x1p62));
    for (std::int64_t pass = 1; pass <= passes; ++pass) {
        run.pass();
        demo.passes = pass;
        const float separation = run.separation();
        if (separation > threshold)
            break;
        if (separation > 0) {
            demo.times.push_back(double(pass) * p.stepSize);
            demo.logSeparations.push_back(std::log(double{separation}));
        }
    }

    // Least squares: slope = sum (t - mean t)(y - mean y) / sum (t - mean t)^2.
    const std::size_t n = demo.times.size();
    if (n >= 2) {
        double meanT = 0, meanY = 0;
        for (std::size_t i = 0; i < n; ++i) {
            meanT += demo.times[i];
            meanY += demo.logSeparations[i];
        }
        meanT /= double(n);
        meanY /= double(n);
        double covariance = 0, variance = 0;
        for (std::size_t i = 0; i < n; ++i) {
            covariance += (demo.times[i] - meanT) * (demo.logSeparations[i] - meanY);
            variance += (demo.times[i] - meanT) * (demo.times[i] - meanT);
        }
        demo.rate = covariance / variance;
        demo.intercept = meanY - *demo.rate * meanT;
    }
    return demo;
}

} // namespace pendulum::lab
