// The Lyapunov spectrum: the tangent equations are the derivative of the model's, the
// exponents show the pairing of a Hamiltonian system, and the largest agrees with an
// estimate from two nearby trajectories that knows nothing of the tangent equations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display/animation.hpp"
#include "lab/lyapunov.hpp"
#include "lab/tangent.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace pendulum;
using lab::Vector4;

const std::vector<Vector4> someStates = {
    {0, 7, 0, 0}, {0.7, 3.1, 2.2, -1.3}, {5.9, -8, 0.4, 11}, {3.1, 0.2, 3.2, 0.1}};

TEST(Lyapunov, TheEquationsAreTheModelsInDouble) {
    const core::MotionCoefficients c = core::deriveCoefficients({});
    const lab::TangentEquations equations(c);
    for (const Vector4& y : someStates) {
        const Vector4 exact = equations.derivatives(y);
        const core::StateVector model = core::evaluateDerivatives(
            {float(y[0]), float(y[1]), float(y[2]), float(y[3])}, c);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(model[i], exact[i], 1e-5 * (1 + std::abs(exact[i]))) << i;
    }
}

TEST(Lyapunov, TheJacobianIsTheDerivativeOfTheEquations) {
    core::PendulumParameters p;
    p.length2 = 0.7f;
    p.mass2 = 3.0f;
    for (const core::PendulumParameters& parameters : {core::PendulumParameters{}, p}) {
        const lab::TangentEquations equations(core::deriveCoefficients(parameters));
        for (const Vector4& y : someStates) {
            lab::Matrix4 jacobian;
            const Vector4 f = equations.derivativesAndJacobian(y, jacobian);
            EXPECT_EQ(f, equations.derivatives(y));
            for (int column = 0; column < 4; ++column) {
                // Central differences, accurate to about h^2.
                const double h = 1e-6;
                Vector4 up = y, down = y;
                up[column] += h;
                down[column] -= h;
                const Vector4 fUp = equations.derivatives(up), fDown = equations.derivatives(down);
                for (int row = 0; row < 4; ++row)
                    EXPECT_NEAR(jacobian[row][column], (fUp[row] - fDown[row]) / (2 * h),
                                1e-6 * (1 + std::abs(jacobian[row][column])))
                        << row << "," << column;
            }
        }
    }
}

// The largest exponent from two trajectories a tiny distance apart, the second pulled
// back to that distance after every step: plain RK4 on the equations, nothing else.
double largestFromTwoTrajectories(const core::PendulumParameters& p, double time, double h) {
    const lab::TangentEquations equations(core::deriveCoefficients(p));
    const auto step = [&](Vector4& y) {
        const auto f = [&](const Vector4& v) { return equations.derivatives(v); };
        const auto plus = [](const Vector4& a, double s, const Vector4& b) {
            return Vector4{a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2], a[3] + s * b[3]};
        };
        const Vector4 k1 = f(y), k2 = f(plus(y, h / 2, k1)), k3 = f(plus(y, h / 2, k2)),
                      k4 = f(plus(y, h, k3));
        for (int i = 0; i < 4; ++i)
            y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    };
    const double distance = 1e-8;
    Vector4 a{0, p.initialVelocity, 0, 0};
    Vector4 b{a[0] + distance / 2, a[1] + distance / 2, a[2] + distance / 2, a[3] + distance / 2};
    double logSum = 0;
    const long steps = std::lround(time / h);
    for (long n = 0; n < steps; ++n) {
        step(a);
        step(b);
        double squared = 0;
        for (int i = 0; i < 4; ++i)
            squared += (b[i] - a[i]) * (b[i] - a[i]);
        const double now = std::sqrt(squared);
        logSum += std::log(now / distance);
        for (int i = 0; i < 4; ++i)
            b[i] = a[i] + (b[i] - a[i]) * (distance / now);
    }
    return logSum / (double(steps) * h);
}

void expectHamiltonianPairing(const lab::LyapunovSpectrum& s, double tolerance) {
    const auto& e = s.exponents;
    EXPECT_GT(e[0], 0);
    EXPECT_GE(e[0], e[1]);
    EXPECT_GE(e[1], e[2]);
    EXPECT_GE(e[2], e[3]);
    EXPECT_NEAR(e[0] + e[3], 0, tolerance * e[0]); // the first pair
    EXPECT_NEAR(e[1], 0, tolerance * e[0]);        // the two of the flow and the energy
    EXPECT_NEAR(e[2], 0, tolerance * e[0]);
    EXPECT_NEAR(s.sum, 0, tolerance * e[0] / 4);
}

TEST(Lyapunov, TheDefaultStartHasAHamiltonianSpectrumWhoseLargestTwoTrajectoriesConfirm) {
    core::PendulumParameters p;
    const double time = 1000, step = 0.001;
    const lab::LyapunovSpectrum spectrum = lab::computeSpectrum(p, time, step);
    EXPECT_EQ(spectrum.steps, 1000000);
    expectHamiltonianPairing(spectrum, 0.02);
    EXPECT_NEAR(spectrum.exponents[0], largestFromTwoTrajectories(p, time, step),
                0.05 * spectrum.exponents[0]);

    // The running estimates end at the result, in the order Gram-Schmidt keeps them.
    ASSERT_FALSE(spectrum.runningEstimates.empty());
    EXPECT_DOUBLE_EQ(spectrum.sampleTimes.back(), time);
    EXPECT_DOUBLE_EQ(spectrum.runningEstimates.back()[0], spectrum.exponents[0]);
}

TEST(Lyapunov, APublishedPendulumHasTheMagnitudeOfItsPublishedSpectrum) {
    // g 9.8, l1 0.1, l2 0.08, m1 0.2, m2 0.1 with RK4 at 0.001: 2.4638, 0.0007, -0.0009,
    // -2.4636 from a start that is not known; a chaotic start of ours is compared only in
    // magnitude and pairing.
    core::PendulumParameters p;
    p.length1 = 0.1f;
    p.length2 = 0.08f;
    p.mass1 = 0.2f;
    p.mass2 = 0.1f;
    p.initialVelocity = 15;
    const lab::LyapunovSpectrum spectrum = lab::computeSpectrum(p, 300, 0.001);
    EXPECT_GT(spectrum.exponents[0], 2.4638 / 2);
    EXPECT_LT(spectrum.exponents[0], 2.4638 * 2);
    expectHamiltonianPairing(spectrum, 0.02);
}

TEST(Lyapunov, TheDemoRateIsFittedOverThePassesBeforeTheSeparationExceedsATenth) {
    core::PendulumParameters p;
    const lab::DemoDivergence demo = lab::measureDemoDivergence(p, 100);
    ASSERT_TRUE(demo.rate.has_value());
    EXPECT_GT(*demo.rate, 0);
    ASSERT_FALSE(demo.times.empty());
    for (const double y : demo.logSeparations)
        EXPECT_LE(y, std::log(0.1));
    // The pass after the last one fitted is the first beyond a tenth.
    EXPECT_NEAR(demo.times.back(), double(demo.passes - 1) * p.stepSize, 1e-9);
    core::PendulumState one = core::resetTrajectory(p.initialVelocity);
    core::PendulumState two = core::resetTrajectory(p.otherInitialVelocity);
    const core::MotionCoefficients c = core::deriveCoefficients(p);
    const float half = static_cast<float>(double{p.stepSize} / 2);
    const float sixth = static_cast<float>(double{p.stepSize} / 6);
    for (std::int64_t pass = 1; pass <= demo.passes; ++pass)
        core::advanceBothTrajectories(one, two, c, p.stepSize, half, sixth);
    EXPECT_GT(display::separationOf(display::imageOf(one, p), display::imageOf(two, p), p), 0.1f);

    // The fit is the least-squares line of the second half of that time, every pass of it.
    std::vector<double> t, y;
    for (std::size_t i = 0; i < demo.times.size(); ++i)
        if (demo.times[i] >= demo.times.back() / 2) {
            t.push_back(demo.times[i]);
            y.push_back(demo.logSeparations[i]);
        }
    ASSERT_GT(t.size(), 100u);
    EXPECT_EQ(demo.fitFrom, t.front());
    EXPECT_EQ(demo.fitTo, t.back());
    double st = 0, sy = 0, stt = 0, sty = 0, syy = 0;
    const double n = double(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        st += t[i];
        sy += y[i];
        stt += t[i] * t[i];
        sty += t[i] * y[i];
        syy += y[i] * y[i];
    }
    const double slope = (n * sty - st * sy) / (n * stt - st * st);
    const double r = (n * sty - st * sy) / std::sqrt((n * stt - st * st) * (n * syy - sy * sy));
    EXPECT_NEAR(*demo.rate, slope, 1e-9);
    EXPECT_NEAR(demo.rSquared, r * r, 1e-9);

    // Two copies started alike never part: nothing to fit.
    p.otherInitialVelocity = p.initialVelocity;
    const lab::DemoDivergence same = lab::measureDemoDivergence(p, 10);
    EXPECT_FALSE(same.rate.has_value());
    EXPECT_TRUE(same.times.empty());
    EXPECT_EQ(same.passes, 500);
}

// A regular start stays below a separation of 0.1 for as long as it runs: what is kept of
// it stays bounded, evenly spaced, and ends at the last pass.
TEST(Lyapunov, TheDemosHistoryIsBoundedAndEvenlySpaced) {
    core::PendulumParameters p;
    p.initialVelocity = 3;
    p.otherInitialVelocity = 3.0001f;
    const lab::DemoDivergence demo = lab::measureDemoDivergence(p, 2000);
    EXPECT_EQ(demo.passes, 100000);
    ASSERT_LE(demo.times.size(), 8193u);
    ASSERT_GE(demo.times.size(), 4096u);
    EXPECT_NEAR(demo.times.back(), 100000 * double{p.stepSize}, 1e-9);
    // 100000 passes thinned to every 16th (a pass whose separation is 0 has no logarithm
    // and is left out).
    for (const double time : demo.times) {
        const double pass = time / double{p.stepSize};
        ASSERT_NEAR(pass / 16, std::round(pass / 16), 1e-6) << pass;
    }
}

TEST(Lyapunov, NearbyPairsGiveTheMeanAndSpreadOfTheirRatesOnAnyNumberOfThreads) {
    const core::PendulumParameters p;
    const core::RunStart start = core::hangingStart(p);
    const lab::DemoRates one = lab::measureDemoRates(p, start, 60, 5, 1);
    const lab::DemoRates four = lab::measureDemoRates(p, start, 60, 5, 4);
    ASSERT_EQ(one.pairs.size(), 5u);
    ASSERT_TRUE(one.mean && one.spread);
    EXPECT_EQ(*one.mean, *four.mean);
    EXPECT_EQ(*one.spread, *four.spread);
    EXPECT_EQ(one.meanRSquared, four.meanRSquared);

    // The demo's own pair first; the others start elsewhere and give other rates.
    EXPECT_EQ(one.pairs[0].rate, lab::measureDemoDivergence(p, 60).rate);
    double mean = 0, r2 = 0;
    for (const lab::DemoDivergence& pair : one.pairs) {
        mean += *pair.rate / 5;
        r2 += pair.rSquared / 5;
    }
    double squares = 0;
    for (const lab::DemoDivergence& pair : one.pairs)
        squares += (*pair.rate - mean) * (*pair.rate - mean);
    EXPECT_NEAR(*one.mean, mean, 1e-12);
    EXPECT_NEAR(*one.spread, std::sqrt(squares / 4), 1e-12);
    EXPECT_NEAR(one.meanRSquared, r2, 1e-12);
    EXPECT_GT(*one.spread, 0.01);

    // A pair 2 at an angle of 0: theta1 moved by 0.05 rad, theta2 not.
    core::RunStart moved = start;
    moved.first.theta1 = moved.second.theta1 = 0.05f;
    EXPECT_EQ(one.pairs[1].rate, lab::measureDemoDivergence(p, moved, 60).rate);
}

TEST(Lyapunov, PrintsTheResultAsJsonAndDrawsThePlot) {
    testing_support::TemporaryDirectory dir("pendulum-lyapunov");
    // PLplot's PNG device leaves fontconfig's caches and its driver loader's memory to the
    // process's end; a sanitized build's leak check is told so, and checks the rest.
    const auto run = testing_support::runPendulum(
        dir.path(), {"lyapunov", "--time", "20.0005", "--json", "--plot", "spectrum.png"}, "", {},
        {{"LSAN_OPTIONS", "suppressions=" PENDULUM_TEST_DATA "/lsan_plot.supp"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto result = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"exponents", "sum", "time", "step", "demoRate",
                                              "demoRateSpread", "demoRateR2"}));
    ASSERT_EQ(result["exponents"].size(), 4u);
    // The time integrated: 20001 whole steps.
    EXPECT_DOUBLE_EQ(double(result["time"]), 20.001);
    EXPECT_EQ(result["step"], 0.001);
    // The demo's copies at the program's own step size, not the spectrum's, in 16 pairs.
    ASSERT_TRUE(result["demoRate"].is_number());
    const lab::DemoRates rates = lab::measureDemoRates({}, core::hangingStart({}), 20.0005, 16);
    EXPECT_EQ(double(result["demoRate"]), rates.mean.value_or(0));
    EXPECT_EQ(double(result["demoRateSpread"]), rates.spread.value_or(0));
    EXPECT_EQ(double(result["demoRateR2"]), rates.meanRSquared);
    double sum = 0;
    for (const double e : result["exponents"])
        sum += e;
    EXPECT_NEAR(double(result["sum"]), sum, 1e-12);

    // A PNG of the page's size.
    const std::string png = testing_support::fileText(dir.path() / "spectrum.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto big = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(big(16), 1200u);
    EXPECT_EQ(big(20), 900u);

    // Without --json: the four exponents, their sum and the demo's rate as text.
    const auto text = testing_support::runPendulum(dir.path(), {"lyapunov", "--time", "5"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("sum"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("demo divergence rate"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("over 16 nearby pairs"), std::string::npos) << text.out;
}

TEST(Lyapunov, ATimeOrStepBeyondWhatARunCanFinishIsABadCommandLine) {
    testing_support::TemporaryDirectory dir("pendulum-lyapunov");
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"--time", "1e300"}, {"--time", "inf"}, {"--time", "1", "--step", "1e-30"}}) {
        std::vector<std::string> arguments{"lyapunov"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const auto run = testing_support::runPendulum(dir.path(), arguments);
        EXPECT_EQ(run.status, 2) << options[1];
        EXPECT_NE(run.err.find("--time"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

} // namespace

namespace {

// The plot goes through the program's file writer: a '%' in the name is only a character,
// and a full device or disk is reported with status 1, leaving nothing under the name.
TEST(Lyapunov, ThePlotTakesTheNameAsGivenAndReportsAFullDeviceOrDisk) {
    const std::pair<std::string, std::string> lsan{"LSAN_OPTIONS",
                                                   "suppressions=" PENDULUM_TEST_DATA "/lsan_plot.supp"};
    testing_support::TemporaryDirectory dir("pendulum-lyapunov");
    const auto named = testing_support::runPendulum(
        dir.path(), {"lyapunov", "--time", "2", "--json", "--plot", "run%n%d.png"}, "", {}, {lsan});
    ASSERT_EQ(named.status, 0) << named.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind(".std", 0) != 0) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"run%n%d.png"});
    EXPECT_EQ(testing_support::fileText(dir.path() / "run%n%d.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // "-": the picture on standard output, the report on standard error.
    const auto dash =
        testing_support::runPendulum(dir.path(), {"lyapunov", "--time", "2", "--plot", "-"}, "", {}, {lsan});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(dash.err.rfind("Lyapunov exponents (1/s) over 2 s", 0), 0u) << dash.err;

    const auto full = testing_support::runPendulum(dir.path(), {"lyapunov", "--time", "2", "--plot", "/dev/full"},
                                                   "", {}, {lsan});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write \"/dev/full\": No space left on device"), std::string::npos) << full.err;

    // A disk that takes 2000 bytes of the file: the limit of the file's size.
    testing_support::ProgramStart start =
        testing_support::pendulumStart(dir.path(), {"lyapunov", "--time", "2", "--plot", "cut.png"});
    start.arguments.insert(start.arguments.begin(), {"prlimit", "--fsize=2000"});
    start.environment.push_back(lsan);
    testing_support::ChildProcess child(start);
    const auto cut = testing_support::endOfRun(child, start);
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("cannot write \"cut.png\": File too large"), std::string::npos) << cut.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.png"));
    names.clear();
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind(".std", 0) != 0) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"run%n%d.png"}) << "no temporary left";
}

} // namespace
