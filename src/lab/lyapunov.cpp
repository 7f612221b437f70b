// The Lyapunov spectrum by the tangent equations, and the demo's divergence rate.
#include "lab/lyapunov.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <numbers>
#include <thread>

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

    // The passes kept: multiples of `stride`, thinned to every second one when full.
    struct Kept {
        std::int64_t pass;
        double logSeparation;
    };
    std::vector<Kept> kept;
    kept.reserve(keptPasses);
    std::int64_t stride = 1;
    std::optional<Kept> last;

    // At most 2^62 passes, so that the count stays an integer.
    const auto passes =
        static_cast<std::int64_t>(std::min(std::floor(maxTime / p.stepSize), 0x1p62));
    for (std::int64_t pass = 1; pass <= passes; ++pass) {
        run.pass();
        demo.passes = pass;
        const float separation = run.separation();
        if (separation > threshold)
            break;
        if (!(separation > 0))
            continue;
        last = Kept{pass, std::log(double{separation})};
        if (pass % stride != 0)
            continue;
        if (kept.size() == keptPasses) {
            std::erase_if(kept, [stride](const Kept& k) { return k.pass % (2 * stride) != 0; });
            stride *= 2;
            if (pass % stride != 0)
                continue;
        }
        kept.push_back(*last);
    }
    if (last && (kept.empty() || kept.back().pass != last->pass))
        kept.push_back(*last);
    for (const Kept& k : kept) {
        demo.times.push_back(double(k.pass) * p.stepSize);
        demo.logSeparations.push_back(k.logSeparation);
    }

    // Least squares over the second half of the time, from the middle of the last pass
    // kept: slope = sum (t - mean t)(y - mean y) / sum (t - mean t)^2.
    if (demo.times.empty())
        return demo;
    demo.fitTo = demo.times.back();
    demo.fitFrom = demo.fitTo / 2;
    const auto first = std::lower_bound(demo.times.begin(), demo.times.end(), demo.fitFrom);
    const std::size_t from = static_cast<std::size_t>(first - demo.times.begin());
    const std::size_t n = demo.times.size() - from;
    if (n >= 2) {
        double meanT = 0, meanY = 0;
        for (std::size_t i = from; i < demo.times.size(); ++i) {
            meanT += demo.times[i];
            meanY += demo.logSeparations[i];
        }
        meanT /= double(n);
        meanY /= double(n);
        double covariance = 0, varianceT = 0, varianceY = 0;
        for (std::size_t i = from; i < demo.times.size(); ++i) {
            const double dt = demo.times[i] - meanT, dy = demo.logSeparations[i] - meanY;
            covariance += dt * dy;
            varianceT += dt * dt;
            varianceY += dy * dy;
        }
        demo.rate = covariance / varianceT;
        demo.intercept = meanY - *demo.rate * meanT;
        demo.rSquared = varianceY > 0 ? covariance * covariance / (varianceT * varianceY) : 1;
        demo.fitFrom = demo.times[from];
    }
    return demo;
}

DemoRates measureDemoRates(const core::PendulumParameters& p, const core::RunStart& start,
                           double maxTime, int pairs, int threads) {
    DemoRates rates;
    const std::size_t count = static_cast<std::size_t>(std::max(1, pairs));
    rates.pairs.resize(count);
    std::vector<std::exception_ptr> failures(count);
    // Far enough apart that the pairs' trajectories part within the time they take to
    // reach a separation of 0.1, so that each is a sample of its own.
    constexpr double radius = 0.05; // rad
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < count;) {
            core::RunStart pair = start;
            if (k > 0) {
                const double angle = 2 * std::numbers::pi * double(k - 1) / double(count - 1);
                for (core::PendulumState* s : {&pair.first, &pair.second}) {
                    s->theta1 = core::store(s->theta1 + radius * std::cos(angle));
                    s->theta2 = core::store(s->theta2 + radius * std::sin(angle));
                }
            }
            try {
                rates.pairs[k] = measureDemoDivergence(p, pair, maxTime);
            } catch (...) {
                failures[k] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int t = 1; t < std::min<int>(threads, static_cast<int>(count)); ++t)
            workers.emplace_back(work);
        work();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    std::vector<double> values;
    for (const DemoDivergence& pair : rates.pairs)
        if (pair.rate) {
            values.push_back(*pair.rate);
            rates.meanRSquared += pair.rSquared;
        }
    if (values.empty())
        return rates;
    double mean = 0;
    for (const double value : values)
        mean += value / double(values.size());
    rates.mean = mean;
    rates.meanRSquared /= double(values.size());
    if (values.size() >= 2) {
        double squares = 0;
        for (const double value : values)
            squares += (value - mean) * (value - mean);
        rates.spread = std::sqrt(squares / double(values.size() - 1));
    }
    return rates;
}

} // namespace pendulum::lab
