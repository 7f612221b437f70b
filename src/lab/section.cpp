// The Poincaré section: starts on the section at one energy, RK4 in double, crossings
// located on the step's Hermite interpolant.
#include "lab/section.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <numbers>
#include <optional>
#include <thread>

#include "base/errors.hpp"
#include "base/stop_signals.hpp"

namespace pendulum::lab {

namespace {

constexpr double pi = std::numbers::pi;

// The cubic through value and rate at both ends of a step of length h, at s in [0, 1].
double hermite(double a, double rateA, double b, double rateB, double h, double s) {
    const double s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * a + (s3 - 2 * s2 + s) * h * rateA + (-2 * s3 + 3 * s2) * b +
           (s3 - s2) * h * rateB;
}

Vector4 plus(const Vector4& y, double h, const Vector4& rate) {
    return {y[0] + h * rate[0], y[1] + h * rate[1], y[2] + h * rate[2], y[3] + h * rate[3]};
}

// One classical Runge-Kutta step from y with its rate k1 = f(y).
Vector4 rungeKuttaStep(const TangentEquations& f, const Vector4& y, const Vector4& k1, double h) {
    const Vector4 k2 = f.derivatives(plus(y, h / 2, k1));
    const Vector4 k3 = f.derivatives(plus(y, h / 2, k2));
    const Vector4 k4 = f.derivatives(plus(y, h, k3));
    Vector4 next;
    for (int i = 0; i < 4; ++i)
        next[i] = y[i] + h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    return next;
}

// The first multiple of 2 pi at or above `angle`, as its count.
double turnsBelow(double angle) {
    return std::floor(angle / (2 * pi));
}

} // namespace

double sectionEnergy(const core::PendulumParameters& p, const core::MotionCoefficients& c,
                     const Vector4& y) {
    const double w1 = y[1], w2 = y[3];
    // K = Iu w1^2 / 2 + Il w2^2 / 2 + Cc w1 w2 cos(theta1 - theta2);
    // V = m1 g l2 + Gu (1 - cos theta1) + Gl (1 - cos theta2).
    const double kinetic = 0.5 * double{c.upperInertia} * w1 * w1 +
                           0.5 * double{c.lowerInertia} * w2 * w2 +
                           double{c.couplingInertia} * w1 * w2 * std::cos(y[0] - y[2]);
    const double potential = leastSectionEnergy(p) +
                             double{c.upperGravity} * (1 - std::cos(y[0])) +
                             double{c.lowerGravity} * (1 - std::cos(y[2]));
    return kinetic + potential;
}

double leastSectionEnergy(const core::PendulumParameters& p) {
    return double{p.mass1} * double{p.gravity} * double{p.length2};
}

std::vector<Vector4> sectionStarts(const core::PendulumParameters& p, double energy, int count) {
    const core::MotionCoefficients c = core::deriveCoefficients(p);
    // With omega1 = 0 and theta2 = 0, E = V(theta1) + Il omega2^2 / 2: theta1 reaches
    // where the upper rod's rise takes all the energy above the least.
    const double above = energy - leastSectionEnergy(p);
    const double upper = c.upperGravity;
    const double reach =
        above >= 2 * upper ? pi : std::acos(std::clamp(1 - above / upper, -1.0, 1.0));
    std::vector<Vector4> starts;
    for (int i = 0; i < count; ++i) {
        const double theta1 = -reach + (i + 0.5) * (2 * reach / count);
        const double left = energy - leastSectionEnergy(p) - upper * (1 - std::cos(theta1));
        const double omega2 = std::sqrt(std::max(0.0, 2 * left / double{c.lowerInertia}));
        starts.push_back({theta1, 0, 0, omega2});
    }
    return starts;
}

namespace {

// One start's crossings, its own point at time 0 first. Empty when a stop was asked for.
std::optional<std::vector<Crossing>> crossingsOf(const TangentEquations& f, int start,
                                                 Vector4 y, double h, std::int64_t steps) {
    std::vector<Crossing> crossings = {{start, 0, y[0], y[1], y[3]}};
    Vector4 rate = f.derivatives(y);
    for (std::int64_t n = 0; n < steps; ++n) {
        if (n % 4096 == 0 && base::stopRequested())
            return std::nullopt;
        const Vector4 next = rungeKuttaStep(f, y, rate, h);
        if (!(std::isfinite(next[0]) && std::isfinite(next[1]) && std::isfinite(next[2]) &&
              std::isfinite(next[3])))
            throw base::NumberedError(base::error::overflow);
        const Vector4 nextRate = f.derivatives(next);
        const double turns = turnsBelow(next[2]);
        if (turns > turnsBelow(y[2])) {
            // theta2 passed 2 pi turns upward within the step: bisect its interpolant.
            const double target = 2 * pi * turns;
            double low = 0, high = 1;
            for (int i = 0; i < 60; ++i) {
                const double mid = (low + high) / 2;
                (hermite(y[2], y[3], next[2], next[3], h, mid) < target ? low : high) = mid;
            }
            const double s = high;
            const double omega2 = hermite(y[3], rate[3], next[3], nextRate[3], h, s);
            if (omega2 > 0) {
                const double theta1 = hermite(y[0], y[1], next[0], next[1], h, s);
                crossings.push_back({start, (double(n) + s) * h, std::remainder(theta1, 2 * pi),
                                     hermite(y[1], rate[1], next[1], nextRate[1], h, s), omega2});
            }
        }
        y = next;
        rate = nextRate;
    }
    return crossings;
}

} // namespace

Section computeSection(const SectionSettings& settings) {
    const core::MotionCoefficients coefficients = core::deriveCoefficients(settings.parameters);
    const TangentEquations f(coefficients);
    Section section;
    section.starts = sectionStarts(settings.parameters, settings.energy, settings.starts);
    const double h = settings.step;
    const auto steps = static_cast<std::int64_t>(
        std::clamp(std::round(settings.time / h), 1.0, 0x1p62));

    // The starts are independent: each on the next free thread, the results in start order.
    const std::size_t count = section.starts.size();
    std::vector<std::optional<std::vector<Crossing>>> results(count);
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < count;) {
            try {
                results[k] = crossingsOf(f, static_cast<int>(k), section.starts[k], h, steps);
            } catch (...) {
                failures[k] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int t = 1; t < std::min(settings.threads, static_cast<int>(count)); ++t)
            workers.emplace_back(work);
        work();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    for (std::optional<std::vector<Crossing>>& result : results) {
        if (!result) {
            section.stopped = true;
            return section;
        }
        section.crossings.insert(section.crossings.end(), result->begin(), result->end());
    }
    return section;
}

} // namespace pendulum::lab
