// `pendulum section`: starts on the energy surface, crossings of theta2 = 0 upward found
// within the step; a regular start draws a closed curve, a chaotic one a cloud.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lab/section.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace pendulum;
using testing_support::fileText;
using testing_support::runPendulum;
constexpr double pi = std::numbers::pi;

// The default pendulum: l1 1, l2 2, m1 1, m2 0.5, g 9.8, potential energy counted from
// 3 below the pivot.
double energyOnSection(double theta1, double omega1, double omega2) {
    const double g = 9.8, l1 = 1, l2 = 2, m1 = 1, m2 = 0.5;
    return 0.5 * (m1 + m2) * l1 * l1 * omega1 * omega1 + 0.5 * m2 * l2 * l2 * omega2 * omega2 +
           m2 * l1 * l2 * omega1 * omega2 * std::cos(theta1) + m1 * g * l2 +
           (m1 + m2) * g * l1 * (1 - std::cos(theta1));
}

std::vector<lab::Crossing> crossingsOf(const lab::Section& section, int start) {
    std::vector<lab::Crossing> out;
    for (const lab::Crossing& crossing : section.crossings)
        if (crossing.start == start)
            out.push_back(crossing);
    return out;
}

// How far the points are from one closed curve around their centre: in units of their
// spread along each axis, taken in the order of their angle about the centre, the mean
// jump of the distance from it over the mean distance. Small for a curve, large for a
// cloud.
double roughness(const std::vector<lab::Crossing>& points) {
    const double n = double(points.size());
    double cx = 0, cy = 0, sx = 0, sy = 0;
    for (const lab::Crossing& p : points) {
        cx += p.theta1 / n;
        cy += p.omega1 / n;
    }
    for (const lab::Crossing& p : points) {
        sx += (p.theta1 - cx) * (p.theta1 - cx) / n;
        sy += (p.omega1 - cy) * (p.omega1 - cy) / n;
    }
    sx = std::sqrt(sx);
    sy = std::sqrt(sy);
    std::vector<std::array<double, 2>> polar; // angle, distance
    for (const lab::Crossing& p : points) {
        const double x = (p.theta1 - cx) / sx, y = (p.omega1 - cy) / sy;
        polar.push_back({std::atan2(y, x), std::hypot(x, y)});
    }
    std::sort(polar.begin(), polar.end());
    double jumps = 0, distances = 0;
    for (std::size_t i = 0; i < polar.size(); ++i) {
        jumps += std::abs(polar[(i + 1) % polar.size()][1] - polar[i][1]);
        distances += polar[i][1];
    }
    return jumps / distances;
}

lab::Section sectionAt(double energy) {
    lab::SectionSettings settings;
    settings.energy = energy;
    return lab::computeSection(settings);
}

TEST(Section, StartsLieOnTheSectionAtTheEnergyAcrossTheUpperRodsReach) {
    // At energy 30 the upper rod at rest reaches acos(1 - (30 - 19.6) / 14.7) = 1.27394 rad.
    const std::vector<lab::Vector4> starts = lab::sectionStarts({}, 30, 4);
    ASSERT_EQ(starts.size(), 4u);
    const double theta1[4] = {-0.955454, -0.318485, 0.318485, 0.955454};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(starts[i][0], theta1[i], 1e-5);
        EXPECT_EQ(starts[i][1], 0);
        EXPECT_EQ(starts[i][2], 0);
        EXPECT_GT(starts[i][3], 0);
        // Within the rounding of the model's products of constants to single.
        EXPECT_NEAR(energyOnSection(starts[i][0], 0, starts[i][3]), 30, 3e-6);
    }
    // Above 49 the upper rod can turn over: the starts spread over the whole circle.
    const std::vector<lab::Vector4> round = lab::sectionStarts({}, 60, 2);
    EXPECT_NEAR(round[0][0], -pi / 2, 1e-12);
    EXPECT_NEAR(round[1][0], pi / 2, 1e-12);
}

// At energy 38 the seventh start (theta1 0.152) circles one island; the first (-1.673)
// wanders through the chaotic sea around it.
TEST(Section, ARegularStartDrawsAClosedCurveOnItsEnergyAndAChaoticOneACloud) {
    const lab::Section section = sectionAt(38);
    const std::vector<lab::Crossing> regular = crossingsOf(section, 6);
    const std::vector<lab::Crossing> chaotic = crossingsOf(section, 0);
    ASSERT_GT(regular.size(), 50u);
    ASSERT_GT(chaotic.size(), 50u);
    for (const std::vector<lab::Crossing>* points : {&regular, &chaotic}) {
        double low = 1e300, high = -1e300;
        for (const lab::Crossing& p : *points) {
            EXPECT_GT(p.omega2, 0);
            const double e = energyOnSection(p.theta1, p.omega1, p.omega2);
            low = std::min(low, e);
            high = std::max(high, e);
        }
        EXPECT_LE((high - low) / 38, 1e-4);
        EXPECT_NEAR(low, 38, 38e-4);
    }
    // 0.008 and 0.2 as measured.
    EXPECT_LT(roughness(regular), 0.03);
    EXPECT_GT(roughness(chaotic), 0.1);
}

// The crossings of an independent integration at a step a hundred times finer, where the
// state between two steps is a straight line to 1e-10: the section's are the same moments
// and points, not its nearest steps' (which would be up to 0.0005 s and 0.003 rad off).
TEST(Section, CrossingsAreFoundWithinTheStep) {
    const lab::Section section = sectionAt(38);
    const std::vector<lab::Crossing> found = crossingsOf(section, 6);
    ASSERT_GT(found.size(), 6u);

    const double g = 9.8, l1 = 1, l2 = 2, m1 = 1, m2 = 0.5;
    const auto rate = [&](const std::array<double, 4>& s) {
        const double t1 = s[0], w1 = s[1], t2 = s[2], w2 = s[3];
        const double a = (m1 + m2) * l1 * l1, b = m2 * l1 * l2 * std::cos(t1 - t2), d = m2 * l2 * l2;
        const double f1 = -m2 * l1 * l2 * w2 * w2 * std::sin(t1 - t2) - (m1 + m2) * g * l1 * std::sin(t1);
        const double f2 = m2 * l1 * l2 * w1 * w1 * std::sin(t1 - t2) - m2 * g * l2 * std::sin(t2);
        const double det = a * d - b * b;
        return std::array<double, 4>{w1, (f1 * d - b * f2) / det, w2, (a * f2 - b * f1) / det};
    };
    std::array<double, 4> y = {section.starts[6][0], 0, 0, section.starts[6][3]};
    const double h = 1e-5;
    std::size_t next = 1; // found[0] is the start itself
    for (long n = 0; next < 6; ++n) {
        std::array<double, 4> k[4], u, after = y;
        k[0] = rate(y);
        for (int stage = 1; stage < 4; ++stage) {
            for (int i = 0; i < 4; ++i)
                u[i] = y[i] + (stage == 3 ? h : h / 2) * k[stage - 1][i];
            k[stage] = rate(u);
        }
        for (int i = 0; i < 4; ++i)
            after[i] += h / 6 * (k[0][i] + 2 * k[1][i] + 2 * k[2][i] + k[3][i]);
        if (std::floor(after[2] / (2 * pi)) > std::floor(y[2] / (2 * pi)) && after[3] > 0) {
            const double target = 2 * pi * std::floor(after[2] / (2 * pi));
            const double s = (target - y[2]) / (after[2] - y[2]);
            SCOPED_TRACE(next);
            // The model's products of constants are rounded to single (1e-8 relative):
            // that moves a crossing by about 3e-8 s in each second.
            EXPECT_NEAR(found[next].time, (double(n) + s) * h, 1e-6);
            EXPECT_NEAR(found[next].theta1, std::remainder(y[0] + s * (after[0] - y[0]), 2 * pi), 1e-6);
            EXPECT_NEAR(found[next].omega1, y[1] + s * (after[1] - y[1]), 1e-6);
            ++next;
        }
        y = after;
    }
}

TEST(Section, TheSameCrossingsOnAnyNumberOfThreads) {
    lab::SectionSettings settings;
    settings.energy = 38;
    settings.time = 30;
    const lab::Section one = lab::computeSection(settings);
    settings.threads = 5;
    const lab::Section five = lab::computeSection(settings);
    ASSERT_EQ(one.crossings.size(), five.crossings.size());
    ASSERT_GT(one.crossings.size(), 12u * 5);
    for (std::size_t i = 0; i < one.crossings.size(); ++i) {
        const lab::Crossing& a = one.crossings[i];
        const lab::Crossing& b = five.crossings[i];
        ASSERT_EQ(a.start, b.start) << i;
        ASSERT_EQ(a.time, b.time) << i;
        ASSERT_EQ(a.theta1, b.theta1) << i;
        ASSERT_EQ(a.omega1, b.omega1) << i;
        ASSERT_EQ(a.omega2, b.omega2) << i;
        if (i > 0) {
            ASSERT_LE(one.crossings[i - 1].start, a.start) << i;
        }
    }
}

TEST(Section, TheCommandWritesTheCrossingsAndThePictureAndRefusesTooLittleEnergy) {
    testing_support::TemporaryDirectory dir("pendulum-section");
    // PLplot's PNG device leaves fontconfig's caches to the process's end; a sanitized
    // build's leak check is told so.
    const auto run = runPendulum(
        dir.path(),
        {"section", "--energy", "30", "--starts", "2", "--time", "3", "-o", "s.png", "--data", "s.csv"},
        "", {}, {{"LSAN_OPTIONS", "suppressions=" PENDULUM_TEST_DATA "/lsan_plot.supp"}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("start 2: theta1   0.636969"), std::string::npos) << run.out;
    const std::string csv = fileText(dir.path() / "s.csv");
    EXPECT_EQ(csv.rfind("start,time,theta1,omega1\n1,0,-0.636969", 0), 0u) << csv;
    EXPECT_NE(csv.find("\n2,0,0.636969"), std::string::npos) << csv;
    EXPECT_EQ(fileText(dir.path() / "s.png").substr(1, 3), "PNG");

    // The energy of the start given: hanging at rest is the least, which nothing exceeds.
    const auto still = runPendulum(dir.path(), {"section", "--velocity", "0", "--data", "t.csv"});
    EXPECT_EQ(still.status, 2);
    EXPECT_NE(still.err.find("the energy 19.6 is not above the least a start on the section "
                             "has, m1 g l2 = 19.6"),
              std::string::npos)
        << still.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.csv"));
}

} // namespace
