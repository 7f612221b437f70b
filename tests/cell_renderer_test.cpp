// The emulated screen as terminal cells: characters as themselves, graphics as block
// glyphs that keep thin lines, in the colours of their pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.hpp"
#include "hosts/terminal/cell_renderer.hpp"

namespace {

using namespace pendulum::hosts::terminal;
using pendulum::console::BoxStyle;
using pendulum::console::findMode;
using pendulum::console::Screen;

Screen screenInMode(int mode) {
    Screen screen;
    screen.setMode(*findMode(mode));
    return screen;
}

std::vector<Cell> render(const Screen& screen, GlyphSet glyphs = GlyphSet::quadrant) {
    CellRenderer renderer(glyphs);
    std::vector<Cell> cells;
    renderer.render(screen, cells);
    return cells;
}

const Cell& at(const std::vector<Cell>& cells, int row, int column) {
    return cells[std::size_t((row - 1) * 80 + (column - 1))];
}

TEST(CellRenderer, AOnePixelLineStaysLitInItsColour) {
    Screen screen = screenInMode(12); // 8 x 16 cells
    // Across row 3 of the grid (pixel rows 32..47), in its lower half, one pixel thick.
    screen.line(0, 45, 639, 45, 10);
    // Down column 5 of the grid (pixels 32..39), in its left half.
    screen.line(33, 200, 33, 300, 13);
    const auto cells = render(screen);
    for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(at(cells, 3, column), (Cell{U'\u2584', 10, 0})) << "column " << column;
    }
    for (int row = 14; row <= 18; ++row) EXPECT_EQ(at(cells, row, 5), (Cell{U'\u258C', 13, 0})) << row;
    EXPECT_EQ(at(cells, 1, 1), (Cell{U' ', 0, 0}));

    // A single pixel in each corner of a cell, in each glyph set.
    Screen dots = screenInMode(12);
    dots.point(80, 80, 9);       // top left of row 6, column 11
    dots.point(87, 95, 9);       // its bottom right
    EXPECT_EQ(at(render(dots, GlyphSet::quadrant), 6, 11).glyph, U'\u259A');
    EXPECT_EQ(at(render(dots, GlyphSet::sextant), 6, 11).glyph, char32_t(0x1FB00 + 33 - 1 - 1));
    EXPECT_EQ(at(render(dots, GlyphSet::half), 6, 11).glyph, U'\u2588');
}

// Which sub-pixel each pixel of a cell lights: the columns split into two halves (a
// nine-dot cell's fifth to ninth dots on the right), the rows into two or three bands
// as evenly as whole rows allow. The boundaries are spelt out for every cell shape.
TEST(CellRenderer, EveryPixelOfACellLightsTheSubPixelItLiesIn) {
    struct Case {
        int mode; // its cells: 12 8x16, 9 8x14, 3 9x14, 2 8x8
        GlyphSet set;
        std::vector<int> firstRowOfBand; // from the cell's top
    };
    const Case cases[] = {
        {12, GlyphSet::quadrant, {0, 8}}, {12, GlyphSet::sextant, {0, 6, 11}}, {12, GlyphSet::half, {0, 8}},
        {9, GlyphSet::quadrant, {0, 7}},  {9, GlyphSet::sextant, {0, 5, 10}},  {9, GlyphSet::half, {0, 7}},
        {3, GlyphSet::quadrant, {0, 7}},  {3, GlyphSet::sextant, {0, 5, 10}},  {3, GlyphSet::half, {0, 7}},
        {2, GlyphSet::quadrant, {0, 4}},  {2, GlyphSet::sextant, {0, 3, 6}},   {2, GlyphSet::half, {0, 4}},
    };
    for (const Case& c : cases) {
        const int cellWidth = c.mode == 3 ? 9 : 8;
        const int cellHeight = c.mode == 12 ? 16 : c.mode == 2 ? 8 : 14;
        const int subColumns = c.set == GlyphSet::half ? 1 : 2;
        for (int y = 0; y < cellHeight; ++y)
            for (int x = 0; x < cellWidth; ++x) {
                SCOPED_TRACE(testing::Message() << "mode " << c.mode << " set " << int(c.set) << " pixel "
                                                << x << "," << y);
                int band = 0;
                while (band + 1 < int(c.firstRowOfBand.size()) && y >= c.firstRowOfBand[std::size_t(band + 1)])
                    ++band;
                const int right = subColumns == 2 && x >= 4 ? 1 : 0;
                Screen screen = screenInMode(c.mode);
                screen.point(5 * cellWidth + x, 2 * cellHeight + y, 15); // in row 3, column 6
                ASSERT_EQ(at(render(screen, c.set), 3, 6).glyph,
                          blockGlyph(c.set, 1u << unsigned(band * subColumns + right)));
            }
    }
}

TEST(CellRenderer, TheCellsMostCommonInkColoursItsBlocks) {
    Screen screen = screenInMode(12);
    screen.box(0, 0, 5, 2, BoxStyle::Filled, 9); // 18 pixels of light blue
    screen.point(7, 15, 12);                      // one of light red
    const Cell cell = at(render(screen), 1, 1);
    EXPECT_EQ(cell.glyph, U'\u259C');
    EXPECT_EQ(cell.ink, 9);
}

TEST(CellRenderer, TextCellsWinOverGraphicsAndKeepTheirColours) {
    Screen screen = screenInMode(12);
    screen.setForeground(14);
    screen.locate(2, 3);
    screen.print("A\xB0");
    screen.line(0, 16, 639, 31, 12); // a line through both characters
    screen.setForeground(10);
    screen.locate(5, 1);
    screen.print("Hi\x01");
    const auto cells = render(screen);
    EXPECT_EQ(at(cells, 5, 1), (Cell{U'H', 10, 0}));
    EXPECT_EQ(at(cells, 5, 2), (Cell{U'i', 10, 0}));
    EXPECT_EQ(at(cells, 5, 3), (Cell{U'\u263A', 10, 0})) << "code page 437's face for code 1";
    EXPECT_EQ(at(cells, 2, 3), (Cell{U'A', 14, 0}));
    EXPECT_EQ(at(cells, 2, 4), (Cell{U'\u2591', 14, 0})) << "code page 437's light shade";
    EXPECT_EQ(at(cells, 2, 5).glyph, U'\u2580') << "beside them the line is graphics";

    // Text erased by a black box is gone; text under a box of colour is a coloured cell.
    screen.box(16, 16, 23, 31, BoxStyle::Filled, 0);
    screen.box(24, 16, 31, 31, BoxStyle::Filled, 4);
    const auto covered = render(screen);
    EXPECT_EQ(at(covered, 2, 3), (Cell{U' ', 0, 0}));
    EXPECT_EQ(at(covered, 2, 4), (Cell{U' ', 4, 4}));
}

TEST(CellRenderer, TwoColourAndNineDotModesAndACutLastRow) {
    // Hercules: 9-dot cells and 348 pixel rows, so the 25th text row is cut short.
    Screen hercules = screenInMode(3);
    hercules.locate(25, 80);
    hercules.print("X");
    hercules.line(0, 347, 719, 347);
    hercules.point(8, 0); // the ninth dot of the first cell: its right half
    const auto cells = render(hercules);
    EXPECT_EQ(at(cells, 25, 80), (Cell{U'X', 15, 0}));
    EXPECT_EQ(at(cells, 25, 1).glyph, U'\u2584');
    EXPECT_EQ(at(cells, 1, 1), (Cell{U'\u259D', 15, 0}));

    Screen cga = screenInMode(2); // 8 x 8 cells
    cga.point(0, 7);
    EXPECT_EQ(at(render(cga, GlyphSet::sextant), 1, 1).glyph, U'\U0001FB0F'); // bottom left: mask 16
}

TEST(CellRenderer, BlockGlyphsOfEverySet) {
    EXPECT_EQ(blockGlyph(GlyphSet::quadrant, 0), U' ');
    EXPECT_EQ(blockGlyph(GlyphSet::quadrant, 15), U'\u2588');
    EXPECT_EQ(blockGlyph(GlyphSet::quadrant, 6), U'\u259E');
    EXPECT_EQ(blockGlyph(GlyphSet::sextant, 1), U'\U0001FB00');
    EXPECT_EQ(blockGlyph(GlyphSet::sextant, 21), U'\u258C');
    EXPECT_EQ(blockGlyph(GlyphSet::sextant, 22), U'\U0001FB14');
    EXPECT_EQ(blockGlyph(GlyphSet::sextant, 42), U'\u2590');
    EXPECT_EQ(blockGlyph(GlyphSet::sextant, 62), U'\U0001FB3B');
    EXPECT_EQ(blockGlyph(GlyphSet::sextant, 63), U'\u2588');
    EXPECT_EQ(blockGlyph(GlyphSet::half, 1), U'\u2580');
    EXPECT_EQ(blockGlyph(GlyphSet::half, 2), U'\u2584');
}

// A 30-row screen in 24 terminal rows: the four rows with text (1, 3, 28, 30) stay, each
// its own terminal row in order, and the 26 rows of drawing share the 20 rows left in
// proportion (the two runs of one row keep theirs, the run of 24 gets 18).
TEST(CellRenderer, ATerminalWithFewerRowsKeepsEveryTextRowAndSqueezesTheDrawing) {
    Screen screen = screenInMode(12); // 30 rows of 16 pixels
    for (const int row : {1, 3, 28, 30}) {
        screen.locate(row, 10);
        screen.print("text");
    }
    screen.line(0, 100, 639, 100, 12); // pixel row 100: grid row 7 (from 1)
    CellRenderer renderer(GlyphSet::quadrant);
    std::vector<RowBand> bands;
    renderer.planRows(screen, 24, bands);
    ASSERT_EQ(bands.size(), 24u);
    std::vector<int> wholeRows;
    for (const RowBand& band : bands)
        if (band.textRow >= 0) wholeRows.push_back(band.textRow);
    EXPECT_EQ(wholeRows, (std::vector<int>{0, 1, 2, 27, 28, 29}));
    EXPECT_EQ(bands[0], (RowBand{0, 16, 0}));
    EXPECT_EQ(bands[1], (RowBand{16, 16, 1})) << "a run of one row keeps it";
    EXPECT_EQ(bands[2], (RowBand{32, 16, 2}));
    // Rows 4..27 (24 rows, 384 pixels) into 18 terminal rows, every pixel row in one.
    EXPECT_EQ(bands[3], (RowBand{48, 21, -1}));
    for (std::size_t i = 4; i < 21; ++i) EXPECT_EQ(bands[i].top, bands[i - 1].top + bands[i - 1].height);
    EXPECT_EQ(bands[20].top + bands[20].height, 432);
    EXPECT_EQ(bands[21], (RowBand{432, 16, 27}));
    EXPECT_EQ(bands[22], (RowBand{448, 16, 28}));
    EXPECT_EQ(bands[23], (RowBand{464, 16, 29}));

    std::vector<Cell> cells;
    renderer.render(screen, bands, cells);
    ASSERT_EQ(cells.size(), 80u * 24u);
    EXPECT_EQ(cells[9].glyph, U't');
    EXPECT_EQ(cells[23 * 80 + 12].glyph, U't');
    int litRows = 0; // the one-pixel line is in exactly one terminal row, lit across
    for (int row = 3; row < 21; ++row) litRows += cells[std::size_t(row * 80 + 40)].glyph != U' ';
    EXPECT_EQ(litRows, 1);

    // As many rows as the grid: every row as it is.
    renderer.planRows(screen, 30, bands);
    ASSERT_EQ(bands.size(), 30u);
    EXPECT_EQ(bands[29], (RowBand{464, 16, 29}));

    // Fewer rows than rows with text: nothing fits.
    renderer.planRows(screen, 3, bands);
    EXPECT_TRUE(bands.empty());
}

TEST(CellRenderer, AnAsciiTerminalGetsLookAlikesAndAsciiShapes) {
    struct Case {
        std::uint8_t code;
        char ascii;
    };
    const Case cases[] = {
        {'A', 'A'}, {'~', '~'}, {0xB0, '.'}, {0xB1, ':'}, {0xB2, '#'}, {0xDB, '#'}, {0xB3, '|'},
        {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xC9, '+'}, {0xC5, '+'}, {0xD9, '+'}, {0xDA, '+'},
        {0x82, 'e'}, {0x9A, 'U'}, {0xF8, 'o'}, {0xF1, '+'}, {0x01, '?'}, {0x7F, '?'},
    };
    for (const Case& c : cases) EXPECT_EQ(asciiOf(c.code), c.ascii) << int(c.code);

    EXPECT_EQ(asciiBlock(GlyphSet::quadrant, 0), ' ');
    EXPECT_EQ(asciiBlock(GlyphSet::quadrant, 15), '#');
    EXPECT_EQ(asciiBlock(GlyphSet::quadrant, 5), '|');
    EXPECT_EQ(asciiBlock(GlyphSet::quadrant, 4), '.');
    EXPECT_EQ(asciiBlock(GlyphSet::half, 1), '"');
    EXPECT_EQ(asciiBlock(GlyphSet::sextant, 1 | 4 | 16), '|');

    Screen screen = screenInMode(12);
    screen.locate(2, 3);
    screen.print("A\xB0");
    screen.line(0, 45, 639, 45, 10);
    CellRenderer renderer(GlyphSet::quadrant, Charset::ascii);
    std::vector<Cell> cells;
    renderer.render(screen, cells);
    EXPECT_EQ(at(cells, 2, 3).glyph, U'A');
    EXPECT_EQ(at(cells, 2, 4).glyph, U'.');
    EXPECT_EQ(at(cells, 3, 1), (Cell{U'_', 10, 0}));
    for (const Cell& cell : cells) EXPECT_LT(cell.glyph, 0x80u);
}

} // namespace
