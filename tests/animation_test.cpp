// The per-step animation: bob positions, separation, the two pendulums on the screen and
// the separation trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "control/run_loop.hpp"
#include "core/wrap_angle.hpp"
#include "display/animation.hpp"
#include "support/no_keys_host.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

using NoKeys = testing_support::NoKeysHost;

// A VGA program with the first run started.
struct Simulation {
    // The adapter code 3 given here and the console's Adapter::vga below name the same adapter.
    // program.geometry is filled by the call, so it has to come before start(), whose drawing
    // relies on the geometry. The horizontal divisor 2.7 is set by hand because no video.dat is
    // read.
    Simulation() {
        tools::applyAdapter(console, 3, program.geometry);
        program.video = {3, 2.7f};
    }
    void start() { control::startRun(program); }
    // Draws two states chosen by the test instead of integrated ones. The previous image and the
    // trace position are kept in program.animation, so consecutive calls build on each other.
    void step(const core::PendulumState& a, const core::PendulumState& b) {
        display::drawStep(console, program.drawingContext(), a, b, program.animation);
    }
    const console::Screen& screen() const { return console.screen(); }
    int pixel(int x, int y) const { return screen().pixel(x, y); }
    bool shows(int colour) const {
        for (auto p : screen().pixels())
            if (p == colour)
                return true;
        return false;
    }
    // The plot's left outline column, found on its middle pixel row.
    int plotLeftColumn() const {
        // The scan runs from the left and stops at the first pixel of colour 1, so nothing else in
        // that colour may stand left of the plot on this row. Without such a pixel the result is
        // -1, which the callers' checks for a column above 0 catch.
        for (int x = 0; x < screen().width(); ++x)
            if (pixel(x, screen().height() / 2) == 1)
                return x;
        return -1;
    }
    // Pixel rows of column x that hold the foreground colour.
    std::vector<int> foregroundRows(int x) const {
        std::vector<int> rows;
        // Rows are collected from the top down, so the first entry is the highest bar on the
        // screen. The tests that compare bars depend on this order.
        for (int y = 0; y < screen().height(); ++y)
            if (pixel(x, y) == 15)
                rows.push_back(y);
        return rows;
    }

    // Members are built in this order: the console needs the host, and the program needs the
    // console.
    NoKeys host;
    console::Console console{host, console::Adapter::vga};
    control::Program program{console};
};

core::PendulumState at(float theta1, float theta2) {
    return {theta1, 0, theta2, 0};
}

TEST(Animation, BobPositionsFollowTheAngles) {
    struct Case {
        float theta1, theta2;
        display::PendulumImage image;
    };
    const float pi = core::pi;
    const core::PendulumParameters p; // rods 1 and 2
    // Angles count from hanging straight down, with y pointing up. Each bob adds rod length times
    // (sin, -cos) to its pivot: for 3 pi / 2 and pi the upper bob is at (-1, 0), and the lower rod
    // of length 2 pointing up adds (0, 2), giving (-1, 2).
    const Case cases[] = {
        {0, 0, {0, -1, 0, -3}},            // hanging straight down
        {pi / 2, pi / 2, {1, 0, 3, 0}},    // stretched out to the right
        {pi, 0, {0, 1, 0, -1}},            // upper rod up, lower rod down
        {3 * pi / 2, pi, {-1, 0, -1, 2}},  // upper to the left, lower rod up
        {core::twoPi, 0, {0, -1, 0, -3}}, // the end of the wrap interval
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.theta1) + ", " + std::to_string(c.theta2));
        const display::PendulumImage image = display::imageOf(at(c.theta1, c.theta2), p);
        // The angles are singles, so the sine of pi is not exactly 0; the tolerance absorbs that.
        EXPECT_NEAR(image.upperX, c.image.upperX, 1e-6);
        EXPECT_NEAR(image.upperY, c.image.upperY, 1e-6);
        EXPECT_NEAR(image.lowerX, c.image.lowerX, 1e-6);
        EXPECT_NEAR(image.lowerY, c.image.lowerY, 1e-6);
    }
}

TEST(Animation, SeparationIsTheDistanceOverTheLargestPossible) {
    struct Case {
        const char* name;
        core::PendulumState a, b;
        float separation;
    };
    const float pi = core::pi;
    // The separation is the root of the summed squared bob distances over the largest such sum.
    // With rods 1 and 2 opposite pendulums have bobs 2 and 6 apart, so the largest sum is 4 + 36 =
    // 40. With only the upper rods opposite, both bobs are 2 apart, which gives 4 + 4 = 8.
    const Case cases[] = {
        {"identical", at(1, 2), at(1, 2), 0},
        {"pointing opposite ways", at(0, 0), at(pi, pi), 1},
        {"upper rods opposite", at(0, 0), at(pi, 0), static_cast<float>(std::sqrt(8.0 / 40.0))},
    };
    const core::PendulumParameters p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(display::separationOf(display::imageOf(c.a, p), display::imageOf(c.b, p), p),
                    c.separation, 1e-6);
    }
}

TEST(Animation, RunningSimulationShowsBothPendulumsInTheirColours) {
    Simulation s;
    s.program.parameters.otherInitialVelocity = -7; // swings the other way
    s.start();
    for (int i = 0; i < 10; ++i)
        control::runPass(s.program);
    for (int colour : {9, 10, 12, 13, 1, 15})
        EXPECT_TRUE(s.shows(colour)) << "colour " << colour;
    // Together with the colours above and the black background this covers all 16 colours, so a
    // stray colour anywhere on the screen fails the test.
    for (int colour : {2, 3, 4, 5, 6, 7, 8, 11, 14})
        EXPECT_FALSE(s.shows(colour)) << "colour " << colour;
    EXPECT_EQ(s.program.animation.traceCounter, 10);
}

TEST(Animation, EachStepErasesTheImageOfThePreviousOne) {
    const core::PendulumState a1 = at(1, 2), a2 = at(5, 4);
    const core::PendulumState b1 = at(2.5f, 0.5f), b2 = at(4, 1);
    Simulation twice, once;
    twice.start();
    once.start();
    twice.step(a1, a2);
    twice.step(b1, b2);
    once.step(b1, b2);
    // Only the part left of the plot is compared: the trace rightly differs, having two bars after
    // two steps and one after a single step.
    const int plotLeft = twice.plotLeftColumn();
    // With a column of 0 or -1 the loops below would compare nothing and the test would pass
    // emptily.
    ASSERT_GT(plotLeft, 0);
    for (int y = 0; y < twice.screen().height(); ++y)
        for (int x = 0; x < plotLeft; ++x)
            ASSERT_EQ(twice.pixel(x, y), once.pixel(x, y)) << "pixel " << x << ", " << y;
}

TEST(Animation, TraceBarsStartAtThePlotsLeftEdgeAndClimb) {
    Simulation s;
    s.start();
    const int left = s.plotLeftColumn();
    ASSERT_GT(left, 0);
    const core::PendulumState a = at(1, 2), b = at(1.5f, 2.5f);
    s.step(a, b);
    const auto first = s.foregroundRows(left);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(s.pixel(left - 1, first[0]), 0);
    EXPECT_EQ(s.pixel(left + 1, first[0]), 15);
    // The same states give the same separation again, so only the position of the bar changes.
    s.step(a, b);
    const auto both = s.foregroundRows(left);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_LT(both[0], first[0]); // the second bar above the first
}

TEST(Animation, IdenticalTrajectoriesLeaveASinglePointOnTheLeftEdge) {
    Simulation s;
    s.start();
    const int left = s.plotLeftColumn();
    // Equal states have separation 0, so the bar has no length beyond its starting point.
    s.step(at(1, 2), at(1, 2));
    const auto rows = s.foregroundRows(left);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(s.pixel(left + 1, rows[0]), 0);
}

TEST(Animation, StepPastTheTopEmptiesThePlotAndDrawsOnItsBottomEdge) {
    Simulation s;
    s.start();
    const int left = s.plotLeftColumn();
    const core::PendulumState a = at(1, 2), b = at(2, 3);
    s.step(a, b);
    const int firstBar = s.foregroundRows(left).at(0);
    // Setting the counter spares the steps between: positions 2 to 99 stay empty, so the column
    // holds just two bars after the next step.
    s.program.animation.traceCounter = 99;
    s.step(a, b); // position 100, on the top edge, still in the same plot
    EXPECT_EQ(s.program.animation.traceCounter, 100);
    const auto full = s.foregroundRows(left);
    ASSERT_EQ(full.size(), 2u);
    // The first bar is at position 1 and the new one at position 100, so they lie well over 90
    // pixel rows apart.
    EXPECT_LT(full[0], firstBar - 90);
    // The counter goes from 100 back to 0, not on to 101, and the plot is emptied before the new
    // bar is drawn.
    s.step(a, b);
    EXPECT_EQ(s.program.animation.traceCounter, 0);
    const auto rows = s.foregroundRows(left);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0], firstBar);          // the bottom edge, below position 1
    EXPECT_EQ(s.pixel(left, firstBar), 1); // the old bar is gone, the outline is back
}

} // namespace
