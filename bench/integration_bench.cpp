// The cost of one pass's integration: both trajectories advanced by one Runge-Kutta step.
//
// Four ways of doing the same work from the default start, over many passes so that the
// chaotic state keeps varying:
//   PassOfTwoSteps     advanceTrajectory on trajectory1, then on trajectory2
//   BothTrajectories   advanceBothTrajectories, the two lock-step trajectories at once
//   PlainDouble        the same equations and RK4 in double, with no rounding and no checks
//   Odeint             Boost.Odeint's runge_kutta4 on std::array<double, 4>
// One item is one pass (two steps). After the runs the ratios of our passes to the two
// references are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <boost/numeric/odeint.hpp>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "core/pendulum.hpp"
#include "core/wrap_angle.hpp"

using namespace pendulum;

namespace {

// The default run: parameters, coefficients and step values.
struct DefaultRun {
    core::PendulumParameters parameters;
    core::MotionCoefficients coefficients = core::deriveCoefficients(parameters);
    float step = parameters.stepSize;
    float halfStep = static_cast<float>(double{step} / 2);
    float sixthStep = static_cast<float>(double{step} / 6);
};

// Runs `advance` (a whole pass: both trajectories one step on) from the default start,
// starting over should the state ever overflow.
template <typename Advance>
void timePasses(benchmark::State& state, Advance advance) {
    const DefaultRun run;
    core::PendulumState first = core::resetTrajectory(run.parameters.initialVelocity);
    core::PendulumState second = core::resetTrajectory(run.parameters.otherInitialVelocity);
    for (auto _ : state) {
        try {
            advance(run, first, second);
        } catch (const base::NumberedError&) {
            first = core::resetTrajectory(run.parameters.initialVelocity);
            second = core::resetTrajectory(run.parameters.otherInitialVelocity);
        }
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
    state.SetItemsProcessed(state.iterations());
}

void PassOfTwoSteps(benchmark::State& state) {
    timePasses(state, [](const DefaultRun& run, core::PendulumState& a, core::PendulumState& b) {
        core::advanceTrajectory(a, run.coefficients, run.step, run.halfStep, run.sixthStep);
        core::advanceTrajectory(b, run.coefficients, run.step, run.halfStep, run.sixthStep);
    });
}
BENCHMARK(PassOfTwoSteps);

void BothTrajectories(benchmark::State& state) {
    timePasses(state, [](const DefaultRun& run, core::PendulumState& a, core::PendulumState& b) {
        core::advanceBothTrajectories(a, b, run.coefficients, run.step, run.halfStep,
                                      run.sixthStep);
    });
}
BENCHMARK(BothTrajectories);

// The equations of motion in double, the coefficients taken from the default run.
using Vector = std::array<double, 4>;

struct DoubleEquations {
    double lowerOnUpperGravity, lowerGravity, upperGravity, lowerOnUpperInertia, couplingInertia,
        lowerInertia, upperInertia, reducedLowerInertia;

    explicit DoubleEquations(const core::MotionCoefficients& c)
        : lowerOnUpperGravity(c.lowerOnUpperGravity), lowerGravity(c.lowerGravity),
          upperGravity(c.upperGravity), lowerOnUpperInertia(c.lowerOnUpperInertia),
          couplingInertia(c.couplingInertia), lowerInertia(c.lowerInertia),
          upperInertia(c.upperInertia), reducedLowerInertia(c.reducedLowerInertia) {}

    void operator()(const Vector& y, Vector& dydt, double /*time*/) const {
        const double s = std::sin(y[2] - y[0]), c = std::cos(y[2] - y[0]);
        const double sin1 = std::sin(y[0]), sin2 = std::sin(y[2]);
        const double n1 = (couplingInertia * y[3] * y[3] * s - sin1 * upperGravity) +
                          (lowerOnUpperInertia * y[1] * y[1] * s + sin2 * lowerOnUpperGravity) * c;
        const double n2 = (-couplingInertia * y[1] * y[1] * s - sin2 * lowerGravity) +
                          (-reducedLowerInertia * y[3] * y[3] * s + sin1 * lowerGravity) * c;
        dydt = {y[1], n1 / (upperInertia - c * lowerOnUpperInertia * c), y[3],
                n2 / (lowerInertia - c * reducedLowerInertia * c)};
    }
};

// Keeps an angle in [0, 2 pi] like the program does, so the sines see the same arguments.
void wrap(Vector& y) {
    constexpr double period = 6.283185307179586;
    for (const int i : {0, 2}) {
        while (y[i] < 0)
            y[i] += period;
        while (y[i] > period)
            y[i] -= period;
    }
}

void plainStep(Vector& y, const DoubleEquations& f, double h) {
    Vector k1, k2, k3, k4, u;
    f(y, k1, 0);
    for (int i = 0; i < 4; ++i)
        u[i] = y[i] + h / 2 * k1[i];
    f(u, k2, 0);
    for (int i = 0; i < 4; ++i)
        u[i] = y[i] + h / 2 * k2[i];
    f(u, k3, 0);
    for (int i = 0; i < 4; ++i)
        u[i] = y[i] + h * k3[i];
    f(u, k4, 0);
    for (int i = 0; i < 4; ++i)
        y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    wrap(y);
}

void PlainDouble(benchmark::State& state) {
    const DefaultRun run;
    const DoubleEquations f(run.coefficients);
    Vector first{0, run.parameters.initialVelocity, 0, 0};
    Vector second{0, run.parameters.otherInitialVelocity, 0, 0};
    for (auto _ : state) {
        plainStep(first, f, run.step);
        plainStep(second, f, run.step);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlainDouble);

void Odeint(benchmark::State& state) {
    const DefaultRun run;
    const DoubleEquations f(run.coefficients);
    boost::numeric::odeint::runge_kutta4<Vector> stepper;
    Vector first{0, run.parameters.initialVelocity, 0, 0};
    Vector second{0, run.parameters.otherInitialVelocity, 0, 0};
    const double h = run.step;
    for (auto _ : state) {
        stepper.do_step(f, first, 0.0, h);
        wrap(first);
        stepper.do_step(f, second, 0.0, h);
        wrap(second);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Odeint);

// The console reporter, keeping a time per pass of every benchmark for the ratios: the
// best of the repetitions (the least disturbed), or their median when only the aggregates
// are reported.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration)
                best[name] = best.count(name) ? std::min(best[name], time) : time;
            else if (run.aggregate_name == "median")
                median[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double timeOf(const std::string& name) const {
        if (best.count(name))
            return best.at(name);
        return median.count(name) ? median.at(name) : 0;
    }

  private:
    std::map<std::string, double> best, median;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* ours : {"PassOfTwoSteps", "BothTrajectories"})
        for (const char* reference : {"PlainDouble", "Odeint"}) {
            const double mine = reporter.timeOf(ours), theirs = reporter.timeOf(reference);
            if (mine > 0 && theirs > 0)
                std::printf("%-16s / %-11s = %.2f\n", ours, reference, mine / theirs);
        }
    return 0;
}
