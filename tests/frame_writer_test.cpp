// The bytes the terminal host writes: fed to a small terminal, they leave exactly the
// frame asked for, in every colour depth, and a frame writes only what changed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/palette.hpp"
#include "hosts/terminal/frame_writer.hpp"
#include "support/terminal_emulator.hpp"

namespace {

using namespace pendulum::hosts::terminal;
using pendulum::testing_support::TerminalColour;
using pendulum::testing_support::TerminalEmulator;

TerminalColour colourOf(ColourDepth depth, std::uint8_t pc) {
    switch (depth) {
    case ColourDepth::trueColour: {
        const auto rgb = pendulum::console::standardPalette()[pc];
        return {TerminalColour::Kind::rgb, rgb.r << 16 | rgb.g << 8 | rgb.b};
    }
    case ColourDepth::indexed256: return {TerminalColour::Kind::indexed, indexedColourOf(pc)};
    case ColourDepth::ansi16: break;
    }
    return {TerminalColour::Kind::ansi, ansiColourOf(pc)};
}

// Checks that the terminal shows `cells` centred; a blank's ink does not matter.
void expectShows(const TerminalEmulator& terminal, const std::vector<Cell>& cells, int columns, int rows,
                 ColourDepth depth) {
    const int top = (terminal.rows() - rows) / 2;
    const int left = (terminal.columns() - columns) / 2;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const Cell& want = cells[std::size_t(row * columns + column)];
            const auto& got = terminal.cell(top + row, left + column);
            ASSERT_EQ(got.glyph, want.glyph) << "row " << row << " column " << column;
            ASSERT_EQ(got.paper, colourOf(depth, want.paper)) << "row " << row << " column " << column;
            if (want.glyph != U' ') {
                ASSERT_EQ(got.ink, colourOf(depth, want.ink)) << "row " << row << " column " << column;
            }
        }
}

class EveryDepth : public ::testing::TestWithParam<ColourDepth> {};

TEST_P(EveryDepth, RandomFramesLeaveTheTerminalShowingEachOne) {
    const ColourDepth depth = GetParam();
    constexpr int columns = 12;
    constexpr int rows = 5;
    // Room left on every side (odd on both axes); the grid filling the terminal exactly,
    // where a character in the last column leaves the cursor there; the width alone exact.
    for (const TerminalSize size : {TerminalSize{17, 8}, TerminalSize{12, 5}, TerminalSize{12, 8}}) {
        SCOPED_TRACE(testing::Message() << size.columns << " x " << size.rows);
        const char32_t glyphs[] = {U' ', U'A', U'\u2580', U'\u259E', U'\u2588', U'\U0001FB0D', U'\u2591'};
        std::mt19937 random(12);
        std::vector<Cell> cells(columns * rows);
        FrameWriter writer(depth);
        TerminalEmulator terminal(size.columns, size.rows);
        for (int frame = 0; frame < 300; ++frame) {
            // Now a few cells change, now many, in a few colours, as in the animation.
            const int changes = frame % 10 == 0 ? 40 : 1 + int(random() % 6);
            for (int i = 0; i < changes; ++i) {
                Cell& cell = cells[random() % cells.size()];
                cell.glyph = glyphs[random() % std::size(glyphs)];
                cell.ink = std::uint8_t(random() % 4 == 0 ? random() % 16 : 9 + random() % 4);
                cell.paper = std::uint8_t(random() % 8 == 0 ? random() % 16 : 0);
                if (cell.glyph == U' ') cell.ink = cell.paper;
            }
            std::string out;
            writer.frame(cells, columns, rows, size, out);
            terminal.feed(out);
            expectShows(terminal, cells, columns, rows, depth);
            if (testing::Test::HasFatalFailure()) FAIL() << "after frame " << frame;
        }
        EXPECT_EQ(terminal.unknown, 0);
        EXPECT_EQ(terminal.updatesBegun, terminal.updatesEnded);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameWriter, EveryDepth,
                         ::testing::Values(ColourDepth::ansi16, ColourDepth::indexed256, ColourDepth::trueColour),
                         [](const ::testing::TestParamInfo<ColourDepth>& info) {
                             return info.param == ColourDepth::ansi16       ? "ansi16"
                                    : info.param == ColourDepth::indexed256 ? "indexed256"
                                                                            : "trueColour";
                         });

TEST(FrameWriter, WritesOnlyWhatChangedAsOneSynchronisedUpdate) {
    std::vector<Cell> cells(80 * 25, Cell{U' ', 0, 0});
    FrameWriter writer(ColourDepth::trueColour);
    const TerminalSize size{80, 25};
    std::string first;
    writer.frame(cells, 80, 25, size, first);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "the first frame clears the terminal";

    std::string same;
    writer.frame(cells, 80, 25, size, same);
    EXPECT_EQ(same, "") << "an unchanged frame writes nothing";

    cells[3 * 80 + 40] = Cell{U'\u2598', 12, 0};
    std::string one;
    writer.frame(cells, 80, 25, size, one);
    EXPECT_EQ(one.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_EQ(one.substr(one.size() - 8), "\x1b[?2026l");
    EXPECT_NE(one.find("\xE2\x96\x98"), std::string::npos);
    // Begin and end of the update, the move, the colour and the glyph; no other cell.
    EXPECT_LE(one.size(), 16u + 8u + 19u + 3u) << one;

    // The next cell along in the same colour needs neither a move nor a colour.
    cells[3 * 80 + 41] = Cell{U'\u2598', 12, 0};
    std::string next;
    writer.frame(cells, 80, 25, size, next);
    EXPECT_EQ(next, "\x1b[?2026h\xE2\x96\x98\x1b[?2026l");
}

TEST(FrameWriter, DrawsEverythingAgainAfterForgettingOrAResize) {
    std::vector<Cell> cells(10 * 4, Cell{U'x', 10, 0});
    FrameWriter writer(ColourDepth::indexed256);
    std::string out;
    writer.frame(cells, 10, 4, {12, 6}, out);

    for (const TerminalSize size : {TerminalSize{12, 6}, TerminalSize{20, 9}}) {
        if (size == TerminalSize{12, 6}) writer.forget();
        std::string again;
        writer.frame(cells, 10, 4, size, again);
        TerminalEmulator fresh(size.columns, size.rows);
        fresh.feed(again);
        expectShows(fresh, cells, 10, 4, ColourDepth::indexed256);
        EXPECT_EQ(fresh.unknown, 0);
    }
}

TEST(FrameWriter, TooSmallMessageIsCentredAndCutToTheWidth) {
    FrameWriter writer(ColourDepth::ansi16);
    std::string out;
    writer.message("needs 80 x 30", {21, 5}, out);
    TerminalEmulator terminal(21, 5);
    terminal.feed(out);
    EXPECT_EQ(terminal.rowText(2), "    needs 80 x 30    ");

    std::string cut;
    writer.message("a line longer than the terminal", {10, 3}, cut);
    TerminalEmulator narrow(10, 3);
    narrow.feed(cut);
    EXPECT_EQ(narrow.rowText(1), "a line lon");
    EXPECT_EQ(narrow.unknown, 0);
}

TEST(FrameWriter, LastLineShowsControlCharactersAsQuestionMarks) {
    std::vector<Cell> cells(4 * 2, Cell{U'#', 15, 0});
    FrameWriter writer(ColourDepth::trueColour);
    std::string out;
    writer.frame(cells, 4, 2, {8, 3}, out);
    writer.lastLine("bad \x1b[2Jname", {8, 3}, out);
    TerminalEmulator terminal(8, 3);
    terminal.feed(out);
    EXPECT_EQ(terminal.rowText(2), "bad ?[2J");
    EXPECT_EQ(terminal.rowText(0), "  ####  ");

    // Where the grid fills the terminal, the line covers its last row, which the next
    // frame draws again.
    FrameWriter full(ColourDepth::trueColour);
    std::string covered;
    full.frame(cells, 4, 2, {4, 2}, covered);
    full.lastLine("why", {4, 2}, covered);
    full.frame(cells, 4, 2, {4, 2}, covered);
    TerminalEmulator small(4, 2);
    small.feed(covered);
    EXPECT_EQ(small.rowText(1), "####");
}

} // namespace
