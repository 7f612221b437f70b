#pragma once
// The emulated screen as terminal cells: one text cell of the screen is one cell of the
// terminal.
//
// A cell that holds a character (one whose glyph has ink) shows that character, in the
// colours its pixels have: the ink is the most common colour under the glyph's dots, the
// paper the most common colour around them. Every other cell shows its graphics as a block
// glyph: the cell is split into sub-pixels (2x2 quadrants, 2x3 sextants or 1x2 half
// blocks); a sub-pixel is lit when any of its pixels is not black, so a one-pixel line
// stays visible, and every lit sub-pixel takes the cell's most common ink. The paper of a
// graphics cell is black.
#include <cstdint>
#include <vector>

namespace pendulum::console {
class Screen;
}

namespace pendulum::hosts::terminal {

enum class GlyphSet {
    quadrant, // 2 x 2 sub-pixels per cell (U+2596..U+259F and the half blocks)
    sextant,  // 2 x 3 (U+1FB00..U+1FB3B, a font with Symbols for Legacy Computing)
    half,     // 1 x 2 (upper and lower half blocks: the Linux console has these)
};

// One terminal cell: a Unicode code point and two colours of the standard 16-colour
// palette.
struct Cell {
    char32_t glyph = U' ';
    std::uint8_t ink = 7;   // palette index of the glyph's strokes
    std::uint8_t paper = 0; // palette index behind them

    friend bool operator==(const Cell&, const Cell&) = default;
};

// The block glyph of a set for the lit sub-pixels in `mask`. Sub-pixels are numbered
// row by row from the top left: bit 0 top left, bit 1 top right, bit 2 the next row's
// left, ...; the half set has bit 0 top and bit 1 bottom.
char32_t blockGlyph(GlyphSet set, unsigned mask);

// Turns screens into cells. Keeps the tables of the current mode's font between frames,
// so converting a frame allocates nothing once the first frame of a mode is done.
class CellRenderer {
public:
    explicit CellRenderer(GlyphSet glyphs) : glyphs_(glyphs) {}

    // Fills `cells` with the screen's columns x rows cells, row by row.
    void render(const console::Screen& screen, std::vector<Cell>& cells);

    GlyphSet glyphs() const { return glyphs_; }

private:
    void prepare(int cellWidth, int cellHeight);

    GlyphSet glyphs_;
    int preparedWidth_ = 0;
    int preparedHeight_ = 0;
    bool inked_[256] = {};              // which characters of the font have any dot
    std::vector<std::uint8_t> bandOfY_; // sub-pixel row of each pixel row of a cell
    int splitX_ = 0;                    // first pixel column of the right sub-pixels
};

} // namespace pendulum::hosts::terminal
