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
//
// A terminal with fewer rows than the grid still shows everything that can be read: every
// grid row that holds text keeps a terminal row of its own, and the rows between that
// hold only drawing share the terminal rows left, their pixels resampled into the glyphs
// (planRows). Where the terminal's character set is ASCII, characters outside it show as
// their nearest ASCII look-alikes (box lines as + - |, shades as . : #) and graphics as
// ASCII shapes (' . | / # ...).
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

// The characters the terminal shows: UTF-8, or ASCII alone (a locale that is not UTF-8).
enum class Charset { utf8, ascii };

// One terminal row of the picture: the screen's pixel rows it shows and, when it shows one
// grid row whole, that row.
struct RowBand {
    int top = 0;      // first pixel row
    int height = 0;   // pixel rows, at least 1
    int textRow = -1; // the grid row (from 0) it is; -1 for drawing squeezed into it

    friend bool operator==(const RowBand&, const RowBand&) = default;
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

// The same lit sub-pixels drawn with one ASCII character.
char asciiBlock(GlyphSet set, unsigned mask);

// The ASCII character that shows code page 437's `code` where the terminal has nothing
// but ASCII: itself when it is one, else a look-alike, '?' when there is none.
char asciiOf(std::uint8_t code);

// Turns screens into cells. Keeps the tables of the current mode's font between frames,
// so converting a frame allocates nothing once the first frame of a mode is done.
class CellRenderer {
public:
    explicit CellRenderer(GlyphSet glyphs, Charset charset = Charset::utf8) : glyphs_(glyphs), charset_(charset) {}

    // The terminal rows that show the screen in a terminal of `terminalRows` rows: every
    // grid row when they fit; otherwise each grid row that holds text as it is, in its
    // order, and the rows of drawing between two of them squeezed into the terminal rows
    // left over, shared in proportion to their count. Empty when the rows holding text
    // alone are more than the terminal has.
    void planRows(const console::Screen& screen, int terminalRows, std::vector<RowBand>& bands);

    // Fills `cells` with the screen's columns x bands.size() cells, row by row.
    void render(const console::Screen& screen, const std::vector<RowBand>& bands, std::vector<Cell>& cells);
    // Every grid row as it is.
    void render(const console::Screen& screen, std::vector<Cell>& cells);

    GlyphSet glyphs() const { return glyphs_; }
    Charset charset() const { return charset_; }

private:
    void prepare(int cellWidth, int cellHeight);
    char32_t blockOf(unsigned mask) const;

    GlyphSet glyphs_;
    Charset charset_;
    int preparedWidth_ = 0;
    int preparedHeight_ = 0;
    bool inked_[256] = {};              // which characters of the font have any dot
    std::vector<std::uint8_t> bandOfY_; // sub-pixel row of each pixel row of a cell
    std::vector<std::uint8_t> squeezedBandOfY_; // the same for a squeezed band
    std::vector<RowBand> allRows_;
    std::vector<int> textRows_;
    int splitX_ = 0;                    // first pixel column of the right sub-pixels
};

} // namespace pendulum::hosts::terminal
