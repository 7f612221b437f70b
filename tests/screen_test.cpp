// The emulated screen: modes, text grid and cursor, scrolling, logical window, viewport,
// drawing primitives and their robustness.
#include "console/screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_changes.hpp"
#include "png/screen_png.hpp"

namespace {

using pendulum::console::BoxStyle;
using pendulum::console::findMode;
using pendulum::console::LineEnd;
using pendulum::console::Screen;
using pendulum::console::ScreenChanges;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The mode must be one findMode knows: it returns null for others, such as 1, and the result is
// dereferenced here unchecked.
Screen screenIn(int mode) {
    Screen screen;
    screen.setMode(*findMode(mode));
    return screen;
}

using Pixel = std::pair<int, int>;

// Collects the pixels as (x, y). A shape drawn in colour 0 leaves nothing to collect, so tests
// that look for a shape draw it in another colour.
std::set<Pixel> pixelsNotZero(const Screen& screen) {
    std::set<Pixel> set;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y)) set.insert({x, y});
    return set;
}

// True when every pixel of the set can be reached from every other through neighbours
// (the eight around a pixel).
bool connected(const std::set<Pixel>& pixels) {
    // An empty set counts as not connected, so a shape that drew nothing fails the check instead
    // of passing it.
    if (pixels.empty()) return false;
    std::set<Pixel> reached{*pixels.begin()};
    std::vector<Pixel> todo{*pixels.begin()};
    while (!todo.empty()) {
        const Pixel p = todo.back();
        todo.pop_back();
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const Pixel n{p.first + dx, p.second + dy};
                // A pixel is queued only when its insertion succeeds, that is, once. This ends the
                // search, and it also disposes of the step (0, 0), which finds the pixel itself
                // already reached.
                if (pixels.count(n) && reached.insert(n).second) todo.push_back(n);
            }
    }
    return reached.size() == pixels.size();
}

// ---- Modes ----

TEST(ScreenModes, EachModeHasItsResolutionGridCellsAndForeground) {
    // Columns times cell width give the screen width in all five modes. Rows times cell height
    // give the height except in mode 3, where 25 × 14 = 350 exceeds 348 and the last text row
    // loses two pixel rows.
    const struct {
        int mode, width, height, colours, columns, rows, cellWidth, cellHeight, foreground;
    } cases[] = {
        {0, 640, 400, 16, 80, 25, 8, 16, 7},
        {2, 640, 200, 2, 80, 25, 8, 8, 1},
        {3, 720, 348, 2, 80, 25, 9, 14, 1},
        {9, 640, 350, 16, 80, 25, 8, 14, 15},
        {12, 640, 480, 16, 80, 30, 8, 16, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const Screen screen = screenIn(c.mode);
        EXPECT_EQ(screen.width(), c.width);
        EXPECT_EQ(screen.height(), c.height);
        EXPECT_EQ(screen.mode().colours, c.colours);
        EXPECT_EQ(screen.columns(), c.columns);
        EXPECT_EQ(screen.rows(), c.rows);
        EXPECT_EQ(screen.mode().cellWidth, c.cellWidth);
        EXPECT_EQ(screen.mode().cellHeight, c.cellHeight);
        EXPECT_EQ(screen.foreground(), c.foreground);
        EXPECT_EQ(screen.pixels().size(), static_cast<std::size_t>(c.width) * c.height);
        EXPECT_EQ(screen.textRow(c.rows), std::string(80, ' '));
    }
    EXPECT_EQ(findMode(1), nullptr);
    const Screen startUp;
    EXPECT_EQ(startUp.mode().mode, 0);
    EXPECT_EQ(startUp.foreground(), 7);
}

TEST(ScreenModes, SettingAModeClearsAndHomesTheCursor) {
    // Text, a moved cursor and a drawn line are all present before the switch, so pixels, grid and
    // cursor each have something to lose.
    Screen screen = screenIn(12);
    screen.locate(10, 10);
    screen.print("abc");
    screen.line(0, 0, 100, 100, 4);
    screen.setMode(*findMode(9));
    EXPECT_TRUE(pixelsNotZero(screen).empty());
    EXPECT_EQ(screen.textRow(10), std::string(80, ' '));
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(ScreenModes, TextGridMustBeTheModesOwn) {
    const struct {
        int mode, columns, rows;
        bool accepted;
    } cases[] = {
        {12, 80, 30, true}, {12, 80, 25, false}, {9, 80, 25, true},  {9, 80, 30, false},
        {2, 80, 25, true},  {2, 40, 25, false},  {3, 80, 25, true},  {3, 80, 43, false},
    };
    for (const auto& c : cases) {
        Screen screen = screenIn(c.mode);
        EXPECT_EQ(screen.setTextGrid(c.columns, c.rows), c.accepted)
            << c.mode << ": " << c.columns << "x" << c.rows;
    }
}

// ---- Text ----

TEST(ScreenText, PrintingKeepsTheCharactersInTheGridAndMovesTheCursor) {
    Screen screen = screenIn(9);
    screen.locate(3, 10);
    screen.print("ab\xB0");
    EXPECT_EQ(screen.cell(3, 10), 'a');
    EXPECT_EQ(screen.cell(3, 12), 0xB0);
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorColumn(), 13);
    screen.print("c", LineEnd::Yes);
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 1);
    // The literal is split after the B0 byte because a hex escape takes in all hex digits that
    // follow, and the letter c is one. The row is 9 blanks, 4 characters and 67 blanks, 80 in all.
    EXPECT_EQ(screen.textRow(3), std::string(9, ' ') + "ab\xB0" "c" + std::string(67, ' '));
    screen.locate(std::nullopt, 5); // the row stays
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 5);
    screen.clear();
    EXPECT_EQ(screen.cell(3, 10), ' ');
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(ScreenText, CellsAreOpaqueSoBlanksEraseDrawing) {
    Screen screen = screenIn(12);
    // With the whole screen in colour 4, a 0 inside a text cell can only come from printing. The
    // two blanks cover x 0 to 15, the letter 16 to 23, and colour 4 must survive from x = 24 and y
    // = 16 on.
    screen.box(0, 0, 639, 479, BoxStyle::Filled, 4);
    screen.locate(1, 1);
    screen.print("  A");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(screen.pixel(x, y), 0) << x << "," << y;
    std::set<int> colours;
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 24; ++x) colours.insert(screen.pixel(x, y));
    EXPECT_EQ(colours, (std::set<int>{0, 15})); // the glyph in the foreground on colour 0
    EXPECT_EQ(screen.pixel(24, 0), 4);
    EXPECT_EQ(screen.pixel(0, 16), 4);
}

TEST(ScreenText, GlyphsShowInEveryModeAndTheNinthHerculesColumnStaysBlank) {
    for (int mode : {0, 2, 3, 9, 12}) {
        Screen screen = screenIn(mode);
        screen.print("\xDB"); // the full block
        const int cellWidth = screen.mode().cellWidth;
        const int cellHeight = screen.mode().cellHeight;
        for (int y = 0; y < cellHeight; ++y) {
            for (int x = 0; x < 8; ++x) ASSERT_NE(screen.pixel(x, y), 0) << mode << ": " << x << "," << y;
            // Glyphs are 8 pixels wide. In the 9-pixel cells of mode 3 the column at x = 8 is
            // therefore a gap, even for the full block.
            if (cellWidth == 9) { EXPECT_EQ(screen.pixel(8, y), 0); }
        }
        EXPECT_EQ(screen.pixel(cellWidth, 0), 0);
    }
}

TEST(ScreenText, TheLastColumnLeavesTheWrapPendingUntilTheNextCharacter) {
    Screen screen = screenIn(12);
    // Column 79 takes the first letter and column 80 the second. The cursor then reports 81, one
    // past the grid, which marks a full row. The move to row 2 happens only when the third letter
    // arrives.
    screen.locate(1, 79);
    screen.print("ab");
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 81);
    screen.print("c");
    EXPECT_EQ(screen.cell(1, 80), 'b');
    EXPECT_EQ(screen.cell(2, 1), 'c');
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 2);
    // A line end after a full row moves down one row only.
    screen.locate(5, 1);
    screen.print(std::string(80, 'x'), LineEnd::Yes);
    EXPECT_EQ(screen.cursorRow(), 6);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(ScreenText, LineEndOnTheBottomRowScrollsTextAndPixelsUpOneRow) {
    Screen screen = screenIn(9); // 14 pixel rows per text row
    screen.locate(2, 1);
    screen.print("Q");
    // Text row 2 covers pixel rows 14 to 27 and text row 25 covers 336 to 349. A scroll by one
    // text row moves both points up by 14, from 20 to 6 and from 345 to 331, and leaves the
    // vacated rows from 336 on in colour 0.
    screen.point(600, 20, 12); // in text row 2
    screen.point(600, 345, 12); // in text row 25
    screen.locate(25, 1);
    screen.print("Z", LineEnd::Yes);
    EXPECT_EQ(screen.cell(1, 1), 'Q');
    EXPECT_EQ(screen.cell(24, 1), 'Z');
    EXPECT_EQ(screen.textRow(25), std::string(80, ' '));
    EXPECT_EQ(screen.pixel(600, 6), 12);
    EXPECT_EQ(screen.pixel(600, 20), 0);
    EXPECT_EQ(screen.pixel(600, 331), 12);
    for (int y = 336; y < 350; ++y) EXPECT_EQ(screen.pixel(600, y), 0);
    EXPECT_EQ(screen.cursorRow(), 25);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(ScreenText, WrapOnTheBottomRowScrolls) {
    Screen screen = screenIn(3); // the last text row is cut to 12 pixel rows
    screen.locate(25, 80);
    // The first letter fills the last cell without scrolling. The second needs a new row, so the
    // screen scrolls first: the first letter ends up in row 24 and the second at the start of row
    // 25.
    screen.print("ab");
    EXPECT_EQ(screen.cell(24, 80), 'a');
    EXPECT_EQ(screen.cell(25, 1), 'b');
    EXPECT_EQ(screen.cursorRow(), 25);
    EXPECT_EQ(screen.cursorColumn(), 2);
}

TEST(ScreenText, BottomRowTextWithoutLineEndNeverScrolls) {
    for (int mode : {2, 3, 9, 12}) {
        Screen screen = screenIn(mode);
        screen.locate(1, 1);
        screen.print("top");
        const int bottom = screen.rows();
        screen.locate(bottom, 24);
        screen.print("--  Press 'H' for Help Menu  --");
        screen.locate(bottom, 1);
        // Eighty characters fill the bottom row up to its last cell. The wrap stays pending, so
        // the text in row 1 must still be there; wrapping at once would scroll it away.
        screen.print(std::string(80, '-'));
        EXPECT_EQ(screen.cell(1, 1), 't') << mode;
        EXPECT_EQ(screen.textRow(bottom), std::string(80, '-')) << mode;
        EXPECT_EQ(screen.cursorRow(), bottom);
        EXPECT_EQ(screen.cursorColumn(), 81);
    }
}

TEST(ScreenText, OutOfRangeCursorPositionsAreClamped) {
    Screen screen = screenIn(2);
    const struct {
        int row, column, expectedRow, expectedColumn;
    } cases[] = {{0, 0, 1, 1}, {-5, 200, 1, 80}, {26, 81, 25, 80}, {1000000, -1000000, 25, 1}};
    for (const auto& c : cases) {
        screen.locate(c.row, c.column);
        EXPECT_EQ(screen.cursorRow(), c.expectedRow);
        EXPECT_EQ(screen.cursorColumn(), c.expectedColumn);
        // Printing at each clamped position shows that the cursor is usable there. In the second
        // and third cases it leaves a wrap pending at the bottom right or in row 1, which the next
        // locate must cancel.
        screen.print("x");
    }
    // Reading outside the grid is allowed: a cell there is a blank, and a row there still has the
    // full 80 characters.
    EXPECT_EQ(screen.cell(0, 0), ' ');
    EXPECT_EQ(screen.cell(26, 1), ' ');
    EXPECT_EQ(screen.textRow(99).size(), 80u);
}

// ---- Drawing ----

TEST(ScreenDrawing, LinesJoinTheirEndPixels) {
    Screen screen = screenIn(12);
    screen.line(10, 10, 20, 10, 4);
    for (int x = 10; x <= 20; ++x) EXPECT_EQ(screen.pixel(x, 10), 4);
    EXPECT_EQ(screen.pixel(9, 10), 0);
    EXPECT_EQ(screen.pixel(21, 10), 0);

    screen.clear();
    screen.line(50, 40, 53, 50); // steep: one pixel on every row, in the foreground
    const auto drawn = pixelsNotZero(screen);
    // Rows 40 to 50 are 11 rows with both ends counted. Together with the connection check, this
    // count rules out gaps as well as doubled pixels on a row.
    EXPECT_EQ(drawn.size(), 11u);
    EXPECT_TRUE(connected(drawn));
    EXPECT_TRUE(drawn.count({50, 40}) && drawn.count({53, 50}));
    EXPECT_EQ(screen.pixel(50, 40), 15);

    screen.clear();
    screen.line(0, 0, 5, 5, 2);
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(screen.pixel(i, i), 2);
    // Erasing works only if the same end points give exactly the same pixels again; one pixel of
    // difference would stay lit.
    screen.line(0, 0, 5, 5, 0); // colour 0 erases
    EXPECT_TRUE(pixelsNotZero(screen).empty());
}

TEST(ScreenDrawing, BoxOutlineAndFilledBox) {
    Screen screen = screenIn(12);
    screen.box(20, 15, 10, 10, BoxStyle::Outline, 4); // corners in any order
    for (int x = 10; x <= 20; ++x) {
        EXPECT_EQ(screen.pixel(x, 10), 4);
        EXPECT_EQ(screen.pixel(x, 15), 4);
    }
    for (int y = 10; y <= 15; ++y) {
        EXPECT_EQ(screen.pixel(10, y), 4);
        EXPECT_EQ(screen.pixel(20, y), 4);
    }
    EXPECT_EQ(screen.pixel(15, 12), 0);
    // The two horizontal edges have 11 pixels each. The vertical ones add only 4 each, since their
    // corners are already counted, which makes 30.
    EXPECT_EQ(pixelsNotZero(screen).size(), 2u * 11 + 2u * 4);

    screen.box(10, 10, 20, 15, BoxStyle::Filled, 6);
    // Both corners belong to the box: x 10 to 20 is 11 columns and y 10 to 15 is 6 rows.
    EXPECT_EQ(pixelsNotZero(screen).size(), 11u * 6);
    EXPECT_EQ(screen.pixel(15, 12), 6);
    EXPECT_EQ(screen.pixel(9, 12), 0);
    EXPECT_EQ(screen.pixel(15, 16), 0);
}

TEST(ScreenDrawing, PointSetsOnePixelInTheGivenColourOrTheForeground) {
    Screen screen = screenIn(9);
    screen.point(5, 7, 3);
    screen.setForeground(10);
    // With no colour given, the point takes the foreground current at the time of the call, here
    // the 10 just set.
    screen.point(6, 7);
    EXPECT_EQ(screen.pixel(5, 7), 3);
    EXPECT_EQ(screen.pixel(6, 7), 10);
    EXPECT_EQ(pixelsNotZero(screen).size(), 2u);
}

TEST(ScreenDrawing, CircleIsAConnectedRingWithTheScreensAspect) {
    const struct {
        int mode;
        double radius;
        int verticalRadius; // pixels: radius × 4/3 × rows / columns, rounded
    } cases[] = {
        {12, 20, 20},  // 4/3 × 480/640 = 1
        {2, 100, 42},  // 4/3 × 200/640 = 0.4167
        {9, 60, 44},   // 4/3 × 350/640 = 0.7292
        {3, 90, 58},   // 4/3 × 348/720 = 0.6444
        {12, 0.3, 0},  // smaller than a pixel: still shows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Screen screen = screenIn(c.mode);
        const int cx = 320, cy = 100;
        screen.circle(cx, cy, c.radius, 5);
        const auto ring = pixelsNotZero(screen);
        EXPECT_TRUE(connected(ring));
        // The radius counts horizontal pixels here, as no window is set. It is rounded to find the
        // outermost ring pixels; for 0.3 that gives 0, so the ring is the centre pixel alone.
        const int r = static_cast<int>(std::lround(c.radius));
        EXPECT_TRUE(ring.count({cx + r, cy}) && ring.count({cx - r, cy}));
        EXPECT_TRUE(ring.count({cx, cy - c.verticalRadius}) && ring.count({cx, cy + c.verticalRadius}));
        EXPECT_FALSE(ring.count({cx, cy - c.verticalRadius - 1}));
        EXPECT_FALSE(ring.count({cx + r + 1, cy}));
        // A radius that rounds to 0 puts the ring on the centre pixel itself, so only larger rings
        // are checked for an empty middle.
        if (r > 1) { EXPECT_FALSE(ring.count({cx, cy})); }
        // Every pixel lies within about a pixel of the ellipse (x/rx)² + (y/ry)² = 1.
        const double rx = std::max(c.radius, 0.5);
        // Both half axes are held at 0.5 or more so that a tiny ring does not divide by almost
        // nothing. For radius 0.3 the centre pixel has distance 0, and the deviation of 1 stays
        // below the limit 1 / 0.5 = 2.
        const double ry = std::max(c.radius * 4 / 3 * screen.height() / screen.width(), 0.5);
        for (const Pixel& p : ring) {
            const double distance = std::hypot((p.first - cx) / rx, (p.second - cy) / ry);
            // The distance is in units of the half axes, so dividing one pixel by the shorter axis
            // gives the loosest deviation that one pixel can cause.
            EXPECT_LT(std::abs(distance - 1), 1.0 / std::min(rx, ry)) << p.first << "," << p.second;
        }
    }
}

TEST(ScreenDrawing, CircleRadiusIsInLogicalXUnits) {
    Screen screen = screenIn(12);
    // The bounds stop at 63.9 and 47.9 because a window spans the steps between pixels, 639 and
    // 479, not the pixel counts. Since y runs upward, 24 lands on row 479 − 240 = 239.
    screen.setWindow(0, 0, 63.9, 47.9); // 10 pixels per unit both ways
    screen.circle(32, 24, 2, 9);        // centre pixel (320, 239), radius 20 pixels
    EXPECT_EQ(screen.pixel(340, 239), 9);
    EXPECT_EQ(screen.pixel(300, 239), 9);
    EXPECT_EQ(screen.pixel(320, 219), 9);
    EXPECT_EQ(screen.pixel(320, 259), 9);
    EXPECT_EQ(screen.pixel(341, 239), 0);
}

TEST(ScreenDrawing, TwoColourModesStoreEveryColourButZeroAsTheForeground) {
    for (int mode : {2, 3}) {
        Screen screen = screenIn(mode);
        screen.line(0, 0, 10, 0, 9);
        screen.point(20, 0, 1);
        screen.setForeground(4);
        screen.point(21, 0);
        screen.locate(2, 1);
        screen.print("\xDB");
        // In these modes the framebuffer holds 15 for any colour but 0. That applies to the drawn
        // colours 9 and 1, to the foreground 4 and to text alike.
        EXPECT_EQ(screen.pixel(5, 0), 15);
        EXPECT_EQ(screen.pixel(20, 0), 15);
        EXPECT_EQ(screen.pixel(21, 0), 15);
        EXPECT_EQ(screen.pixel(0, screen.mode().cellHeight), 15);
        screen.point(5, 0, 0);
        EXPECT_EQ(screen.pixel(5, 0), 0);
        for (std::uint8_t value : screen.pixels()) ASSERT_TRUE(value == 0 || value == 15);
    }
    // A 16-colour mode is the counterpart: there the colour is stored as given.
    Screen colour = screenIn(9);
    colour.point(0, 0, 9);
    EXPECT_EQ(colour.pixel(0, 0), 9);
}

// ---- Viewport and logical window ----

TEST(ScreenWindow, BoundsMapOntoTheViewportEdgesWithYUpward) {
    const struct {
        double x1, y1, x2, y2;
    } windows[] = {{-1, -2, 3, 4}, {3, 4, -1, -2}, {3, -2, -1, 4}}; // any order of bounds
    for (const auto& w : windows) {
        Screen screen = screenIn(12);
        // The viewport has 99 pixel steps each way. The window is 4 units wide, so x = 1 lies
        // halfway, at 100 + 49.5; it is 6 units high, so y = 1 lies halfway too, at 50 + 49.5. The
        // three windows name the same corners in different orders and must map alike.
        screen.setViewport(100, 50, 199, 149);
        screen.setWindow(w.x1, w.y1, w.x2, w.y2);
        screen.point(-1, -2, 1); // left, bottom
        screen.point(3, 4, 2);   // right, top
        screen.point(-1, 4, 3);  // left, top
        screen.point(1, 1, 4);   // the middle
        EXPECT_EQ(screen.pixel(100, 149), 1);
        EXPECT_EQ(screen.pixel(199, 50), 2);
        EXPECT_EQ(screen.pixel(100, 50), 3);
        EXPECT_EQ(screen.pixel(150, 100), 4); // 149.5 and 99.5 rounded
    }
}

TEST(ScreenWindow, WithoutWindowCoordinatesArePixelsOfTheViewportYDownward) {
    Screen screen = screenIn(12);
    screen.setViewport(100, 100, 200, 200);
    screen.point(0, 0, 1);
    screen.point(10, 20, 2);
    EXPECT_EQ(screen.pixel(100, 100), 1);
    EXPECT_EQ(screen.pixel(110, 120), 2);
    screen.setWindow(0, 0, 1, 1);
    // Dropping the window brings back pixel coordinates but keeps the viewport, so (10, 30) counts
    // from (100, 100) again.
    screen.resetWindow();
    screen.point(10, 30, 3);
    EXPECT_EQ(screen.pixel(110, 130), 3);
}

TEST(ScreenWindow, DrawingIsClippedToTheViewport) {
    Screen screen = screenIn(12);
    screen.setViewport(100, 100, 200, 200);
    screen.line(-50, 50, 300, 50, 4);
    EXPECT_EQ(screen.pixel(99, 150), 0);
    EXPECT_EQ(screen.pixel(100, 150), 4);
    EXPECT_EQ(screen.pixel(200, 150), 4);
    EXPECT_EQ(screen.pixel(201, 150), 0);

    screen.circle(0, 0, 50, 5); // centred on the corner: one quarter shows
    screen.box(-1000, -1000, 1000, 1000, BoxStyle::Outline, 6); // all edges outside
    // One pixel left of the viewport is still on the screen, at x = 99, and must be dropped all
    // the same.
    screen.point(-1, 0, 7);
    for (const Pixel& p : pixelsNotZero(screen)) {
        ASSERT_GE(p.first, 100);
        ASSERT_LE(p.first, 200);
        ASSERT_GE(p.second, 100);
        ASSERT_LE(p.second, 200);
    }
    EXPECT_EQ(screen.pixel(150, 100), 5);

    screen.box(-1000, -1000, 1000, 1000, BoxStyle::Filled, 6);
    // Both viewport edges belong to it, so 100 to 200 is 101 pixels each way.
    EXPECT_EQ(pixelsNotZero(screen).size(), 101u * 101u);
    screen.resetViewport();
    screen.point(0, 0, 7);
    EXPECT_EQ(screen.pixel(0, 0), 7);
}

TEST(ScreenWindow, LinesFarOutsideStillShowTheirVisiblePart) {
    Screen screen = screenIn(12);
    screen.line(-inf, 100, inf, 100, 1);
    screen.line(320, -1e30, 320, 1e30, 2);
    screen.line(0, 0, 1e30, 1e30, 3);
    // Later lines overdraw earlier ones where they cross: (320, 100) holds 2, while (100, 100) and
    // (320, 320) hold 3. The loops step over these crossings.
    for (int x = 0; x < 640; ++x)
        if (x != 320 && x != 100) { ASSERT_EQ(screen.pixel(x, 100), 1) << x; }
    for (int y = 0; y < 480; ++y)
        if (y != 100 && y != 320) { ASSERT_EQ(screen.pixel(320, y), 2) << y; }
    EXPECT_EQ(screen.pixel(479, 479), 3);
    EXPECT_EQ(screen.pixel(200, 200), 3);
}

TEST(ScreenWindow, ExtremeCoordinatesAndWindowsNeverFail) {
    // Each pair of these values is used as coordinates and radii under each window below. Some
    // windows have no width, infinite bounds or NaN bounds, for which no usable scale exists. The
    // test asks only that the calls return and that the framebuffer holds valid colours.
    const double values[] = {0, 1e30, -1e30, inf, -inf, nan, 1e-300, 3.4e38, -1e308};
    const struct {
        double x1, y1, x2, y2;
    } windows[] = {
        {-3, -2, 5, 2},   {0, 0, 0, 0},        {0, 0, 1e-30, 1e-30}, {-1e30, -1e30, 1e30, 1e30},
        {-inf, -1, inf, 1}, {nan, 0, 1, nan}, {1, 1, 1, 2},         {-1e308, -1e308, 1e308, 1e308},
    };
    for (int mode : {2, 12}) {
        Screen screen = screenIn(mode);
        for (const auto& w : windows) {
            screen.setWindow(w.x1, w.y1, w.x2, w.y2);
            for (double a : values)
                for (double b : values) {
                    screen.line(a, b, 0.5, 0.25);
                    screen.line(a, 0, b, 1);
                    screen.box(a, b, -b, 0.5, BoxStyle::Outline);
                    screen.box(0, a, b, 1, BoxStyle::Filled, 0);
                    screen.circle(a, 0, b);
                    screen.circle(0.5, a, 0.1 * b);
                    screen.point(a, b);
                }
        }
        screen.resetWindow();
        screen.setViewport(-100000, 5, 100000, 5); // clamped to the screen: one row
        screen.circle(320, 0, 1e6, 2);
        // The centre is a million pixels below the single row left by the viewport, and the radius
        // is almost as large, so the drawing has to cope with a ring vastly bigger than what can
        // show.
        screen.circle(320, 1e6, 1e6 - 5, 2);
        for (std::uint8_t value : screen.pixels()) ASSERT_LT(value, 16);
    }
}

// ---- Exact pixels ----
// Each case draws a family of shapes on a fresh screen; a digest of the whole framebuffer
// and the count of lit pixels pin every pixel the drawing routines produce.

std::uint64_t digestOf(const Screen& screen) {
    std::uint64_t hash = 14695981039346656037u; // FNV-1a
    for (std::uint8_t value : screen.pixels()) {
        // Each value is mixed in before the multiplication, whose overflow wraps modulo 2^64 as
        // the hash needs. The result depends on the order of the pixels, so the digest covers
        // where they are and not just how many there are of each colour.
        hash ^= value;
        hash *= 1099511628211u;
    }
    return hash;
}

// The same numbers in [0, 1) on every platform. Draws go into named locals, one statement
// each: the order in which a call's arguments are evaluated is the compiler's choice.
struct Sequence {
    // The seed is given by aggregate initialisation, as in Sequence{1}. Each call of next, in or
    // colour advances it by one step, so adding, dropping or reordering a call changes all later
    // numbers and, with them, the recorded digests.
    std::uint64_t state;
    double next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The upper 53 bits fill the precision of a double exactly. Scaled by 2^-53 they give a
        // value from 0 up to, but never reaching, 1, without rounding.
        return static_cast<double>(state >> 11) * 0x1p-53;
    }
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }
    // The product stays below 15, so the result is 1 to 15. Colour 0 is left out because it would
    // not show on a blank screen.
    int colour() { return 1 + static_cast<int>(next() * 15); }
};

// The window of the main screen: 2.7 is the usual horizontal scale, 3.9 the half height.
void mainScreenWindow(Screen& screen) {
    const double h = 3.9, xScale = 2.7;
    // The x range is about −4.69 to 6.86, so the origin lies 3.25 / 8, some 41 percent, of the way
    // across. The x bounds are rounded to single precision, and the recorded pixels depend on that
    // rounding.
    screen.setWindow(static_cast<float>(-3.25 * h / xScale), -h,
                     static_cast<float>(4.75 * h / xScale), h);
}

// A viewport that fits every mode; coordinates without a window count from its top left.
void smallViewport(Screen& screen) { screen.setViewport(100, 40, 420, 160); }

void circlesOfManySizes(Screen& screen) {
    Sequence random{1};
    const double radii[] = {0.3, 0.5, 1, 1.5, 2, 3.5, 5.4, 7, 12.25, 20, 33.3, 60};
    for (double r : radii) {
        const int colour = random.colour();
        // The margin of r + 1 keeps the whole ring clear of the top and bottom edges. The x range
        // does the same at the sides, since the largest radius is 60 and x stays between 70 and
        // 570.
        const double y = random.in(r + 1, screen.height() - r - 1);
        const double x = random.in(70, 570);
        screen.circle(x, y, r, colour);
    }
    mainScreenWindow(screen);
    for (int i = 0; i < 40; ++i) {
        const float x = static_cast<float>(random.in(-4.5, 6.5));
        const float y = static_cast<float>(random.in(-3.8, 3.8));
        const int colour = random.colour();
        // Odd rings have the fixed radius 0.0975, about 5.4 pixels when the screen is 640 wide.
        // They take no number from the sequence for it, so odd rounds consume three numbers and
        // even rounds four.
        const double radius = i % 2 ? 3.9f / 40 : random.in(0.01, 0.5);
        screen.circle(x, y, radius, colour);
    }
}

void circlesCutByTheViewport(Screen& screen) {
    smallViewport(screen);
    const double xs[] = {-30, -3.2, 0, 0.4, 160, 316.6, 320, 323.5, 350};
    const double ys[] = {-20, 0, 0.5, 60, 119.6, 120, 140};
    int colour = 1;
    // The viewport covers 0 to 320 and 0 to 120 in these coordinates. The centres lie inside, on,
    // near and beyond its edges, so the two radii give whole rings, cut ones and some that miss
    // entirely. The colours cycle through 1 to 15.
    for (double x : xs)
        for (double y : ys)
            for (double r : {4.3, 25.0}) screen.circle(x, y, r, colour++ % 15 + 1);
    const double aspect = 4.0 / 3 * screen.height() / screen.width(); // ry / rx
    // Dividing by the aspect makes the vertical half axis exactly 1e4 − 60. The top of the ring
    // then lies at 10000 − 9940 = 60, in the middle of the viewport, and only this flat piece is
    // visible.
    screen.circle(160, 1e4, (1e4 - 60) / aspect, 3); // a huge ring: one gentle arc across
    // The rightmost point of this ring is at −5000 + 5150.5 = 150.5, so a nearly upright arc
    // crosses the viewport.
    screen.circle(-5e3, 60, 5e3 + 150.5, 4); // and one steep arc
}

void linesInEveryDirection(Screen& screen) {
    Sequence random{2};
    const double cx = 319.6, cy = screen.height() / 2.0 + 0.3;
    const double reach = screen.height() / 2.0 - 2;
    // Ends all round a square, 16 to a side: every octant, both diagonals, both axes.
    for (int k = 0; k < 64; ++k) {
        // The value runs from −reach to 7/8 of it, so each side starts at a corner and stops short
        // of the next, and no end is used twice. It is 0 at every eighth of 16 steps, which gives
        // the lines along the axes.
        const double along = reach * ((k % 16) / 8.0 - 1);
        const double ends[4][2] = {{reach, along}, {-along, reach}, {-reach, -along}, {along, -reach}};
        screen.line(cx, cy, cx + ends[k / 16][0], cy + ends[k / 16][1], k % 15 + 1);
    }
    // These 30 short lines share the start (20, 20). With d and e both 0 the line is a single
    // point, and with d = −3 it ends at x = −10, beyond the left edge of the screen.
    for (int d : {-3, -1, 0, 1, 2, 7})
        for (int e : {-5, -2, 0, 3, 4}) screen.line(20, 20, 20 + 10 * d, 20 + 3 * e, 9);
    mainScreenWindow(screen);
    for (int i = 0; i < 40; ++i) {
        const int colour = random.colour();
        const float y = static_cast<float>(random.in(-3.5, 3.5));
        const float x = static_cast<float>(random.in(-3.5, 3.5));
        screen.line(0, 0, x, y, colour);
    }
}

void linesCutByTheViewport(Screen& screen) {
    Sequence random{3};
    smallViewport(screen);
    for (int i = 0; i < 60; ++i) {
        const int colour = random.colour();
        // Declarators in one statement are initialised from left to right, so the numbers go to
        // y2, x2, y1 and x1 in that order with any compiler. The ranges reach well past the
        // viewport on all sides, so some lines cross it, some end in it and some miss it.
        const double y2 = random.in(-100, 220), x2 = random.in(-200, 520);
        const double y1 = random.in(-100, 220), x1 = random.in(-200, 520);
        screen.line(x1, y1, x2, y2, colour);
    }
    // Across the viewport this line is practically level, at the mean of its end heights, (17.3 +
    // 90.2) / 2 = 53.75. Clipping has to keep that fraction although the ends are 2e30 apart.
    screen.line(-1e30, 17.3, 1e30, 90.2, 2);
    screen.line(-inf, 30, inf, 30, 3);
    screen.line(250.5, -inf, 250.5, inf, 4);
    screen.line(-1e30, -1e30, 1e30, 1e30, 5);
    screen.line(1e30, -3e30, -1e30, 3e30, 6);
    screen.line(-1, -1, 321, 121, 7);   // corner to corner, one pixel beyond
    screen.line(-1, 121, 321, -1, 8);
    screen.line(-1, -1, 500, -1, 9);    // just above: nothing
    screen.line(-10, 3, 330, -2, 10);   // grazing the top edge
    screen.line(3, -10, -2, 130, 11);   // grazing the left edge
}

void boxesWholeAndCut(Screen& screen) {
    Sequence random{4};
    smallViewport(screen);
    for (int i = 0; i < 10; ++i) {
        const double x = random.in(-50, 350), y = random.in(-30, 130);
        const int colour = random.colour();
        // Width and height may be negative, so the second corner can lie on either side of the
        // first.
        const double height = random.in(-20, 30), width = random.in(-20, 40);
        screen.box(x, y, x + width, y + height, BoxStyle::Filled, colour);
    }
    screen.box(-1e30, 50.5, 1e30, 52.4, BoxStyle::Filled, 12);
    // The outlines come after the filled boxes. In the other order the fills would cover them and
    // hide part of what this case is to pin.
    for (int i = 0; i < 20; ++i) {
        const int colour = random.colour();
        const double y2 = random.in(-30, 150), x2 = random.in(-50, 370);
        const double y1 = random.in(-30, 150), x1 = random.in(-50, 370);
        screen.box(x1, y1, x2, y2, BoxStyle::Outline, colour);
    }
}

TEST(ScreenPixels, DrawingGivesTheRecordedPixels) {
    // The cut lines and the boxes light equally many pixels in modes 2 and 12, because the
    // viewport and the coordinates are the same pixels in both. Only the stored colours differ,
    // hence the different digests. The circles depend on the mode's aspect, so their counts differ
    // as well.
    const struct {
        const char* name;
        void (*draw)(Screen&);
        int mode;
        std::uint64_t digest;
        std::size_t lit;
    } cases[] = {
        {"circles", circlesOfManySizes, 2, 2243419551886261467u, 2150},
        {"circles", circlesOfManySizes, 3, 11325483806937081229u, 2586},
        {"circles", circlesOfManySizes, 9, 17280326835887386535u, 2456},
        {"circles", circlesOfManySizes, 12, 1694349334420550068u, 2802},
        {"cut circles", circlesCutByTheViewport, 2, 11798952494675611973u, 1358},
        {"cut circles", circlesCutByTheViewport, 3, 2453256730594462674u, 1513},
        {"cut circles", circlesCutByTheViewport, 9, 12868619504952072991u, 1572},
        {"cut circles", circlesCutByTheViewport, 12, 5072867200513142197u, 1930},
        {"lines", linesInEveryDirection, 2, 2283288410737930224u, 10057},
        {"lines", linesInEveryDirection, 3, 6984998759096817020u, 15471},
        {"lines", linesInEveryDirection, 9, 13232508007127874857u, 15450},
        {"lines", linesInEveryDirection, 12, 765195616990933481u, 20368},
        {"cut lines", linesCutByTheViewport, 2, 9725807695099010438u, 6315},
        {"cut lines", linesCutByTheViewport, 12, 10618492491738344621u, 6315},
        {"boxes", boxesWholeAndCut, 2, 8718021869490196727u, 8046},
        {"boxes", boxesWholeAndCut, 12, 9433023627743776280u, 8046},
    };
    for (const auto& c : cases) {
        Screen screen = screenIn(c.mode);
        c.draw(screen);
        // A picture that differs is written beside the test's other output, so the
        // difference can be looked at.
        std::string picture = std::string("screen_pixels_") + c.name + "_mode_" +
                              std::to_string(c.mode) + ".actual.png";
        // The case names contain spaces, so "cut lines" in mode 2 becomes
        // screen_pixels_cut_lines_mode_2.actual.png.
        std::replace(picture.begin(), picture.end(), ' ', '_');
        std::error_code ignored;
        // A picture left by an earlier failing run is removed first, so a case that passes now
        // leaves none behind. That there is no such file is the usual case and is ignored.
        std::filesystem::remove(picture, ignored);
        const bool same =
            digestOf(screen) == c.digest && pixelsNotZero(screen).size() == c.lit;
        if (!same) pendulum::png::writePng(screen, picture);
        EXPECT_EQ(digestOf(screen), c.digest)
            << c.name << " in mode " << c.mode << "; the picture drawn is "
            << std::filesystem::absolute(picture);
        EXPECT_EQ(pixelsNotZero(screen).size(), c.lit) << c.name << " in mode " << c.mode;
    }
}

// The top left corner of the screen as text, '#' for a lit pixel.
std::vector<std::string> cornerPicture(const Screen& screen, int columns, int rows) {
    std::vector<std::string> picture;
    for (int y = 0; y < rows; ++y) {
        std::string row;
        for (int x = 0; x < columns; ++x) row += screen.pixel(x, y) ? '#' : '.';
        picture.push_back(row);
    }
    return picture;
}

TEST(ScreenPixels, SmallRingsPixelByPixel) {
    const struct {
        // The fractional centres lie off the pixel grid, so the halves of a ring need not mirror
        // each other. In the first case x runs from 8.5 − 4.6 = 3.9 to 13.1, rounded to columns 4
        // and 13, and y from 1.6 to 10.8, rounded to rows 2 and 11.
        int mode;
        double x, y, radius;
        std::vector<std::string> picture;
    } cases[] = {
        {12, 8.5, 6.2, 4.6, {
            ".....................",
            ".....................",
            "......######.........",
            ".....#......#........",
            "....#........#.......",
            "....#........#.......",
            "....#........#.......",
            "....#........#.......",
            "....#........#.......",
            ".....#......#........",
            "......#....#.........",
            ".......####..........",
            ".....................",
        }},
        {9, 10.3, 6.6, 5, {
            ".....................",
            ".....................",
            ".....................",
            "........#####........",
            ".......#.....##......",
            "......#........#.....",
            ".....#.........#.....",
            ".....#.........#.....",
            "......#........#.....",
            ".......#......#......",
            "........######.......",
            ".....................",
            ".....................",
        }},
        {2, 10.8, 4.4, 7, {
            ".....................",
            "...........#.........",
            "......#####.#####....",
            ".....#...........#...",
            "....#.............#..",
            "....#.............#..",
            ".....#..........##...",
            "......##########.....",
            ".....................",
            ".....................",
            ".....................",
            ".....................",
            ".....................",
        }},
    };
    for (const auto& c : cases) {
        Screen screen = screenIn(c.mode);
        screen.circle(c.x, c.y, c.radius, 4);
        EXPECT_EQ(cornerPicture(screen, 21, 13), c.picture) << "mode " << c.mode;
        // The comparison above sees only the 21 by 13 corner. This makes sure that no stray pixel
        // lies outside it.
        for (const Pixel& p : pixelsNotZero(screen)) EXPECT_TRUE(p.first < 21 && p.second < 13);
    }
}

TEST(ScreenPixels, ARingDrawnAgainHasThePixelsOfAFreshOne) {
    // As the animation does: rings drawn, then drawn again in colour 0 a step later,
    // among rings that share all but one of centre and radius with them.
    const struct {
        double x, y, radius;
        int colour;
    } rings[] = {
        {100, 100, 6, 10},    {100.3, 100, 6, 13},  {100, 100.3, 6, 10},  {100, 100, 6.3, 13},
        {100, 100, 6, 0},     {100.3, 100, 6, 0},   {101.5, 99.2, 6, 12}, {100, 100.3, 6, 0},
        {100, 100, 6.3, 0},   {100, 100, 6, 9},     {300, 150, 40, 11},   {101.5, 99.2, 6, 0},
        {100.3, 100, 6, 14},  {300, 150, 40, 0},    {100, 100, 6, 0},     {300, 150.5, 40, 3},
    };
    for (int mode : {2, 12}) {
        Screen screen = screenIn(mode);
        std::vector<std::uint8_t> expected(screen.pixels().size(), 0);
        for (const auto& ring : rings) {
            screen.circle(ring.x, ring.y, ring.radius, ring.colour);
            Screen alone = screenIn(mode);
            // The reference ring is drawn on a fresh screen, which has no earlier ring to draw on.
            // Its colour is always 15, so that its pixels can be found even when the ring under
            // test is an erasing one in colour 0.
            alone.circle(ring.x, ring.y, ring.radius, 15);
            // Mode 2 stores 15 for any colour but 0, so the expectation is translated in the same
            // way. The pixels are then painted over the earlier ones in drawing order, which makes
            // an erased ring also cut holes in its neighbours, as on the screen.
            const auto stored = static_cast<std::uint8_t>(mode == 2 && ring.colour ? 15 : ring.colour);
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (alone.pixels()[i]) expected[i] = stored;
        }
        EXPECT_TRUE(screen.pixels() == expected) << "mode " << mode;
    }
}

TEST(ScreenPixels, ARingDrawnAgainFollowsANewModeOrViewport) {
    Screen fresh = screenIn(9);
    fresh.circle(200, 100, 30, 5);
    Screen screen = screenIn(12);
    screen.circle(200, 100, 30, 5);
    // The vertical half axis is 30 pixels in mode 12 but 30 × 0.7292, about 22, in mode 9. Reusing
    // the pixels of the first ring after the switch would give a ring that is too tall.
    screen.setMode(*findMode(9)); // flatter pixels: a lower ring
    screen.circle(200, 100, 30, 5);
    EXPECT_TRUE(screen.pixels() == fresh.pixels());

    screen.setViewport(0, 0, 199, 349); // the left half of the ring only
    screen.circle(200, 100, 30, 0);
    for (const Pixel& p : pixelsNotZero(fresh)) {
        // The viewport ends at x = 199 and starts at the screen's origin, so the coordinates mean
        // the same as before. The second drawing may erase only the pixels left of 200; the rest
        // must keep colour 5.
        EXPECT_EQ(screen.pixel(p.first, p.second), p.first < 200 ? 0 : 5) << p.first << "," << p.second;
    }
}

TEST(ScreenVersion, GrowsWithEveryChange) {
    Screen screen = screenIn(12);
    // The changes run one after another on the same screen, so each starts from what the previous
    // ones left. An empty text with a line end counts as a change too, as it moves the cursor.
    const std::function<void(Screen&)> changes[] = {
        [](Screen& s) { s.print("x"); },
        [](Screen& s) { s.print("", LineEnd::Yes); },
        [](Screen& s) { s.endLine(); },
        [](Screen& s) { s.clear(); },
        [](Screen& s) { s.line(0, 0, 1, 1); },
        [](Screen& s) { s.box(0, 0, 1, 1, BoxStyle::Filled); },
        [](Screen& s) { s.circle(5, 5, 2); },
        [](Screen& s) { s.point(1, 1); },
        [](Screen& s) { s.setMode(*findMode(9)); },
    };
    for (const auto& change : changes) {
        const auto before = screen.version();
        change(screen);
        EXPECT_GT(screen.version(), before);
    }
}

// ---- The changed box ----

// The box of the pixels that differ between two framebuffers of one mode.
pendulum::console::PixelBox differingBox(const std::vector<std::uint8_t>& before, const Screen& after) {
    // The box starts inside out, with its left and top beyond the screen and its right and bottom
    // at −1. The first differing pixel therefore sets all four edges, and without one the box
    // stays empty.
    pendulum::console::PixelBox box{after.width(), after.height(), -1, -1};
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before[static_cast<std::size_t>(y) * after.width() + x] != after.pixel(x, y)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    // The inside-out box is replaced by the default one, so that an empty result has the same
    // value as other default boxes in comparisons.
    return box.empty() ? pendulum::console::PixelBox{} : box;
}

bool holds(const pendulum::console::PixelBox& outer, const pendulum::console::PixelBox& inner) {
    // An empty inner box lies within any outer one. Otherwise the edges are inclusive and may
    // coincide.
    return inner.empty() || (outer.left <= inner.left && outer.top <= inner.top &&
                             outer.right >= inner.right && outer.bottom >= inner.bottom);
}

// One drawing call of every kind the screen has, chosen at random, with coordinates from
// well inside to far outside the viewport; sometimes a new viewport or window first.
void randomChange(Screen& screen, Sequence& random) {
    // One number selects the kind of call: 5 percent each for viewport and window, 25 each for
    // lines and circles, 10 each for boxes and points, 17 for text and 3 for clearing. The screen
    // is cleared rarely so that drawings pile up.
    const double pick = random.next();
    auto coordinate = [&](double extent) {
        const double where = random.next();
        // One coordinate in twenty is 1e30 in size and another one in twenty is infinite, half of
        // them negative. The others reach 30 percent of the extent beyond either side.
        if (where < 0.05) return where < 0.025 ? -1e30 : 1e30;
        if (where < 0.1) return inf * (where < 0.075 ? -1 : 1);
        return random.in(-0.3 * extent, 1.3 * extent);
    };
    const double w = screen.width(), h = screen.height();
    const int colour = static_cast<int>(random.next() * 16);
    if (pick < 0.05) {
        screen.setViewport(static_cast<int>(random.in(-20, w)), static_cast<int>(random.in(-20, h)),
                           static_cast<int>(random.in(0, w + 20)), static_cast<int>(random.in(0, h + 20)));
    } else if (pick < 0.1) {
        if (random.next() < 0.5) screen.resetWindow();
        else mainScreenWindow(screen);
    } else if (pick < 0.35) {
        // The order in which these arguments are evaluated may vary between compilers. That is
        // harmless for the tests using this function, which check relations between boxes and hold
        // no recorded pixels.
        screen.line(coordinate(w), coordinate(h), coordinate(w), coordinate(h), colour);
    } else if (pick < 0.6) {
        // The product of two random factors favours small rings; the radius stays below 0.3 times
        // the screen width, 192 at 640.
        screen.circle(coordinate(w), coordinate(h), random.in(0, 0.3) * random.in(0, w), colour);
    } else if (pick < 0.7) {
        screen.box(coordinate(w), coordinate(h), coordinate(w), coordinate(h),
                   random.next() < 0.5 ? BoxStyle::Filled : BoxStyle::Outline, colour);
    } else if (pick < 0.8) {
        screen.point(coordinate(w), coordinate(h), colour);
    } else if (pick < 0.97) {
        screen.setForeground(colour);
        // Row and column start at 1 and never exceed the grid. Near the right edge the eight
        // letters wrap to the next row, and on the bottom row this also scrolls the whole screen.
        screen.locate(1 + static_cast<int>(random.next() * screen.rows()),
                      1 + static_cast<int>(random.next() * screen.columns()));
        screen.print("pendulum", random.next() < 0.3 ? LineEnd::Yes : LineEnd::No);
    } else {
        screen.clear();
    }
}

TEST(ScreenChanges, TheChangedBoxHoldsEveryChangedPixelAndOnlyTheScreen) {
    for (int mode : {0, 2, 3, 9, 12}) {
        SCOPED_TRACE(mode);
        Screen screen = screenIn(mode);
        const pendulum::console::PixelBox whole{0, 0, screen.width() - 1, screen.height() - 1};
        ScreenChanges changes;
        EXPECT_EQ(changes.take(screen), whole) << "a new mode changes everything";
        EXPECT_TRUE(changes.take(screen).empty()) << "taking it starts afresh";
        EXPECT_EQ(ScreenChanges().take(screen), whole) << "a new consumer gets the whole screen";
        Sequence random{static_cast<std::uint64_t>(mode) + 10};
        for (int i = 0; i < 1500; ++i) {
            // This must be a copy, since the framebuffer is about to change and the comparison
            // needs its earlier state.
            const std::vector<std::uint8_t> before = screen.pixels();
            randomChange(screen, random);
            const auto changed = changes.take(screen);
            const auto differing = differingBox(before, screen);
            // The reported box may be larger than the real difference, as when a shape is drawn
            // over pixels that already have its colour. It must never be smaller, or a consumer
            // that redraws only this box would show stale pixels.
            ASSERT_TRUE(holds(changed, differing)) << "call " << i;
            ASSERT_TRUE(holds(whole, changed)) << "call " << i;
            ASSERT_TRUE(changes.take(screen).empty()) << "call " << i << " left a change for later";
        }
    }
}

TEST(ScreenChanges, TheChangedBoxIsTheBoxOfWhatWasDrawn) {
    // Drawn on a blank screen in a colour that shows, so every pixel set is a change.
    const std::function<void(Screen&)> drawings[] = {
        [](Screen& s) { s.line(10.2, 20.7, 300.4, 99.5, 3); },
        [](Screen& s) { s.line(300, 10, 290, 400, 3); },
        [](Screen& s) { s.line(-1e30, 250, 1e30, 120, 3); },
        [](Screen& s) { s.line(44, 44, 44, 44, 3); },
        [](Screen& s) { s.circle(200.3, 150.6, 37.2, 5); },
        [](Screen& s) { s.circle(5, 150.6, 37.2, 5); },
        [](Screen& s) { s.circle(100, 100, 0, 5); },
        [](Screen& s) { s.box(30.4, 60, 90, 20.2, BoxStyle::Outline, 2); },
        [](Screen& s) { s.box(-50, 60, 90, 1e30, BoxStyle::Filled, 2); },
        [](Screen& s) { s.point(77, 66, 1); },
        [](Screen& s) {
            mainScreenWindow(s);
            s.line(0, 0, 0.8f, -0.6f, 9);
            // The ring sits at the end of the line, so the expected box is the one around both
            // shapes together.
            s.circle(0.8f, -0.6f, 0.0975f, 10);
        },
        [](Screen& s) {
            s.setViewport(100, 40, 420, 160);
            s.circle(0.4, 0.5, 25, 4);
            s.line(-1, -1, 321, 121, 7);
        },
    };
    for (int mode : {2, 3, 9, 12}) {
        for (std::size_t i = 0; i < std::size(drawings); ++i) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", drawing " << i);
            Screen screen = screenIn(mode);
            ScreenChanges changes;
            // A new consumer is given the whole screen first. Taking that here leaves just the
            // drawing to be reported below.
            changes.take(screen);
            const std::vector<std::uint8_t> blank = screen.pixels();
            drawings[i](screen);
            const auto drawn = differingBox(blank, screen);
            // Without this check a drawing that left no pixel would pass, with two empty boxes
            // comparing equal.
            ASSERT_FALSE(drawn.empty());
            EXPECT_EQ(changes.take(screen), drawn);
        }
    }
}

TEST(ScreenChanges, TextChangesTheCellsPrinted) {
    for (int mode : {2, 3, 9, 12}) {
        Screen screen = screenIn(mode);
        ScreenChanges changes;
        changes.take(screen);
        // The two letters fill columns 79 and 80 of row 3, which start at 78 cell widths and 2
        // cell heights. In mode 12 that is x 624 to 639 and y 32 to 47. The box covers whole
        // cells, including the blank pixels around the glyphs.
        screen.locate(3, 79);
        screen.print("ab");
        const int w = screen.mode().cellWidth, h = screen.mode().cellHeight;
        EXPECT_EQ(changes.take(screen),
                  (pendulum::console::PixelBox{78 * w, 2 * h, 80 * w - 1, 3 * h - 1}))
            << mode;
    }
}

TEST(ScreenChanges, ARingDrawnAgainChangesItsOwnBox) {
    Screen screen = screenIn(12);
    ScreenChanges changes;
    changes.take(screen);
    screen.circle(200.3, 150.6, 6.2, 10);
    const auto first = changes.take(screen);
    // The line lies between the two rings, and its change is taken at once. The box compared at
    // the end can then come only from the second ring.
    screen.line(0, 0, 639, 479, 3);
    changes.take(screen);
    screen.circle(200.3, 150.6, 6.2, 0); // from the remembered pixels
    EXPECT_EQ(changes.take(screen), first);
}

// Consumers that look at different times each get what changed since they last looked:
// one after every drawing call, one after every 5 (within what the screen remembers), one
// after every 90 (longer ago than that: a box that holds it all).
TEST(ScreenChanges, EveryConsumerGetsWhatChangedSinceItLastLooked) {
    Screen screen = screenIn(12);
    const pendulum::console::PixelBox whole{0, 0, 639, 479};
    // Each consumer keeps the framebuffer as it was when it last looked, so its box is checked
    // against all that has happened since, not just the latest call.
    struct Consumer {
        int every;
        ScreenChanges changes;
        std::vector<std::uint8_t> seen;
    };
    Consumer consumers[] = {{1, {}, {}}, {5, {}, {}}, {90, {}, {}}};
    for (Consumer& c : consumers) {
        EXPECT_EQ(c.changes.take(screen), whole);
        c.seen = screen.pixels();
    }
    Sequence random{77};
    // The number of calls is a multiple of 1, 5 and 90, so all three consumers look after the last
    // one and leave the loop up to date.
    for (int i = 1; i <= 900; ++i) {
        randomChange(screen, random);
        for (Consumer& c : consumers) {
            if (i % c.every != 0) continue;
            const auto changed = c.changes.take(screen);
            ASSERT_TRUE(holds(changed, differingBox(c.seen, screen))) << c.every << " at call " << i;
            ASSERT_TRUE(holds(whole, changed));
            c.seen = screen.pixels();
        }
    }
    // Drawn in one call, seen by all three: none took it from another.
    screen.resetViewport();
    screen.resetWindow();
    // Random calls may have left a viewport or window, so both are reset before the exact
    // coordinates below. Taking the changes here clears whatever is still pending for each
    // consumer.
    for (Consumer& c : consumers) c.changes.take(screen);
    screen.line(20, 30, 120, 60, 14);
    for (Consumer& c : consumers) EXPECT_EQ(c.changes.take(screen), (pendulum::console::PixelBox{20, 30, 120, 60}));
}

TEST(ScreenChanges, AnotherScreenIsNewToAConsumer) {
    Screen first = screenIn(12), second = screenIn(12);
    ScreenChanges changes;
    changes.take(first);
    // Looking at the second screen makes the consumer lose its place on the first. It is then
    // given the whole first screen, although a single pixel changed there. From that point on it
    // follows the first screen again and reports just the next point.
    changes.take(second);
    first.point(5, 5, 1);
    second.point(7, 9, 1);
    EXPECT_EQ(changes.take(first), (pendulum::console::PixelBox{0, 0, 639, 479}));
    EXPECT_EQ(changes.take(first), pendulum::console::PixelBox{});
    first.point(8, 3, 2);
    EXPECT_EQ(changes.take(first), (pendulum::console::PixelBox{8, 3, 8, 3}));
}

} // namespace
