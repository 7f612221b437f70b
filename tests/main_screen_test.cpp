// The fixed frame of the simulation screen: texts, rows per mode, the step-size field and
// the separation plot's rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/adapter.hpp"
#include "control/run_loop.hpp"
#include "display/main_screen.hpp"
#include "support/no_keys_host.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

using NoKeys = testing_support::NoKeysHost;

// The adapter of a video.dat code, which shows that code's mode.
console::Adapter adapterFor(int code) { return console::adapterOfCode(code)->adapter; }

// A program with its display set up for one adapter code and the first run started.
struct Simulation {
    explicit Simulation(int adapterCode, float xScale = 2.7f, float length2 = 2.0f)
        : console(host, adapterFor(adapterCode)) {
        tools::applyAdapter(console, adapterCode, program.geometry);
        program.video = {static_cast<float>(adapterCode), xScale};
        program.parameters.length2 = length2;
        control::startRun(program);
    }
    // Rows count from 1, the top one, as the row loop in the first test does.
    std::string row(int r) const { return console.screen().textRow(r); }

    // Members are built in the order they are declared: the console takes the host and the program
    // takes the console. Another order would hand out a reference to something not yet built.
    NoKeys host;
    console::Console console;
    control::Program program{console};
};

std::string padded(std::string text) {
    // Fills up with blanks to the 80 columns of a row, but would also cut a longer text, so an
    // expected text must fit. The title row has 15 + 29 + 26 = 70 characters and gets 10 blanks.
    text.resize(80, ' ');
    return text;
}

// Columns of row y that hold `colour`.
std::vector<int> columnsOf(const console::Screen& screen, int y, int colour) {
    std::vector<int> found;
    for (int x = 0; x < screen.width(); ++x)
        if (screen.pixel(x, y) == colour)
            found.push_back(x);
    return found;
}

// The same search down one pixel column, from the top, so that a column crossing a frame gives the
// upper edge first and the lower edge last.
std::vector<int> rowsOf(const console::Screen& screen, int x, int colour) {
    std::vector<int> found;
    for (int y = 0; y < screen.height(); ++y)
        if (screen.pixel(x, y) == colour)
            found.push_back(y);
    return found;
}

TEST(MainScreen, TextsStandOnTheRowsOfTheMode) {
    struct Case {
        int adapter;
        int labelRow;
        int statusRow;
        int rows;
    };
    for (const auto& c :
         {Case{1, 23, 25, 25}, Case{2, 23, 25, 25}, Case{3, 28, 30, 30}, Case{4, 23, 25, 25}}) {
        SCOPED_TRACE("adapter " + std::to_string(c.adapter));
        Simulation s(c.adapter);
        EXPECT_EQ(s.row(1),
                  padded("double pendulum" + std::string(29, ' ') + "integration stepsize = .02"));
        EXPECT_EQ(s.row(3), padded(std::string(68, ' ') + "Separation"));
        // No padding is needed here: 65 + 1 + 11 + 3 characters fill the 80 columns exactly, with
        // "0" in column 66 and "max" ending at the right border.
        EXPECT_EQ(s.row(c.labelRow), std::string(65, ' ') + "0" + std::string(11, ' ') + "max");
        EXPECT_EQ(s.row(c.statusRow),
                  padded(std::string(23, ' ') + "--  Press 'H' for Help Menu  --"));
        // The rows not named above have to be blank, so a text put on the wrong row fails even
        // when it also stands on the right one.
        for (int r = 1; r <= c.rows; ++r) {
            if (r != 1 && r != 3 && r != c.labelRow && r != c.statusRow) {
                EXPECT_EQ(s.row(r), std::string(80, ' ')) << "row " << r;
            }
        }
    }
}

TEST(MainScreen, StepSizeFieldHoldsOnlyTheCurrentValue) {
    struct Case {
        float stepSize;
        const char* field; // columns 67 to 79
    };
    // 0.02 / 2^7 = 0.00015625, small enough to be shown with an exponent.
    const float halvedSevenTimes = 0.02f / 128;
    const Case cases[] = {
        {0.02f, " .02         "}, {0.04f, " .04         "},
        {0.01f, " .01         "}, {halvedSevenTimes, " 1.5625E-04  "},
        {1.0f, " 1           "},  {0.125f, " .125        "},
    };
    Simulation s(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The value 4.6875E-04 fills more of the field than .02 or 1 does, so digits that the next
        // call failed to wipe would show behind the shorter number.
        display::showStepSize(s.console, halvedSevenTimes * 3); // something long first
        display::showStepSize(s.console, c.stepSize);
        EXPECT_EQ(s.row(1).substr(66, 13), c.field);
        EXPECT_EQ(s.row(1).substr(0, 66),
                  "double pendulum" + std::string(29, ' ') + "integration stepsize =");
        // The field ends with column 79. Column 80 lies outside both pieces compared above and has
        // to stay blank as well.
        EXPECT_EQ(s.row(1).back(), ' ');
    }
}

TEST(MainScreen, ForegroundIsBrightWhiteOnlyInTheSixteenColourModes) {
    struct Case {
        int adapter;
        int foreground;
    };
    for (const auto& c : {Case{1, 7}, Case{2, 15}, Case{3, 15}, Case{4, 7}}) {
        SCOPED_TRACE("adapter " + std::to_string(c.adapter));
        Simulation s(c.adapter);
        // Starting the run may already have changed the colour. Going back to 7 first means that a
        // 15 found afterwards was set by the call under test.
        s.console.setForeground(7);
        display::drawMainScreen(s.console, s.program.drawingContext(), s.program.animation);
        EXPECT_EQ(s.console.screen().foreground(), c.foreground);
    }
}

TEST(MainScreen, PlotCoversTheSameAreaForEveryLengthAndScale) {
    // The outline in colour 1, found on the middle pixel row and column of the plot.
    struct Outline {
        std::vector<int> columns;
        std::vector<int> rows;
    };
    // In the 480-row mode of adapter 3 this reads pixel row 240 and pixel column 600. Both pass
    // through the inside of the plot, so each should meet the outline exactly twice.
    auto outlineOf = [](const Simulation& s) {
        const auto& screen = s.console.screen();
        return Outline{columnsOf(screen, screen.height() / 2, 1), rowsOf(screen, 600, 1)};
    };
    const Outline reference = outlineOf(Simulation(3));
    // Assertions, not expectations, because the checks below index both elements. A third pixel of
    // colour 1 would also mean that something besides the outline was found.
    ASSERT_EQ(reference.columns.size(), 2u);
    ASSERT_EQ(reference.rows.size(), 2u);
    // "0" (column 66, pixels 520..527) stands under the left edge, which falls within a
    // pixel of it; the right edge is the screen's.
    EXPECT_GE(reference.columns[0], 519);
    EXPECT_LE(reference.columns[0], 527);
    EXPECT_GE(reference.columns[1], 638);
    // The middle three quarters of the height.
    EXPECT_NEAR(reference.rows[0], 60, 1);
    EXPECT_NEAR(reference.rows[1], 420, 1);

    struct Case {
        float xScale;
        float length2;
    };
    // Against the defaults of 2.7 and 2, the first case changes only the scale, the second only
    // the length, and the last two change both.
    for (const auto& c :
         {Case{1.0f, 2.0f}, Case{2.7f, 0.5f}, Case{4.35f, 7.0f}, Case{0.35f, 1.0f}}) {
        SCOPED_TRACE("xScale " + std::to_string(c.xScale) + ", length2 " +
                     std::to_string(c.length2));
        const Outline outline = outlineOf(Simulation(3, c.xScale, c.length2));
        // Compared pixel for pixel with the reference, without the tolerance of one pixel granted
        // above.
        EXPECT_EQ(outline.columns, reference.columns);
        EXPECT_EQ(outline.rows, reference.rows);
    }
}

TEST(MainScreen, ResetEmptiesThePlotAndRestartsTheTrace) {
    Simulation s(3);
    auto& screen = s.console.screen();
    const auto edges = columnsOf(screen, 240, 1);
    ASSERT_EQ(edges.size(), 2u);
    const display::PlotRectangle plot =
        display::plotRectangleOf(s.program.controls, s.program.video);
    // One level and one slanted line across the full width of the plot, in colours other than the
    // outline's, give the reset something to wipe. They are given in the coordinates of the plot
    // rectangle, not in pixels.
    s.console.line(plot.left, 0, plot.right, 0, 15);
    s.console.line(plot.left, plot.top / 2, plot.right, plot.bottom / 2, 13);
    s.program.animation.traceCounter = 57;

    display::resetSeparationPlot(s.console, s.program.drawingContext(), s.program.animation);
    EXPECT_EQ(s.program.animation.traceCounter, 0);
    // Pixel rows 70 to 400 keep clear of the horizontal edges near 60 and 420, so the only colour
    // 1 expected in them is that of the two vertical edges.
    for (int y = 70; y < 410; y += 10) {
        EXPECT_EQ(columnsOf(screen, y, 1), edges) << "pixel row " << y;
        // Strictly between the edges each pixel must be background. The assertion stops at the
        // first stray one instead of reporting hundreds.
        for (int x = edges[0] + 1; x < edges[1]; ++x)
            ASSERT_EQ(screen.pixel(x, y), 0);
    }
}

} // namespace
