#include "hosts/terminal/cell_renderer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "console/cp437.hpp"
#include "console/font.hpp"
#include "console/screen.hpp"

namespace pendulum::hosts::terminal {

namespace {

constexpr char32_t space = U' ';
constexpr char32_t fullBlock = U'\u2588';
constexpr char32_t upperHalf = U'\u2580';
constexpr char32_t lowerHalf = U'\u2584';
constexpr char32_t leftHalf = U'\u258C';
constexpr char32_t rightHalf = U'\u2590';

// Bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
constexpr std::array<char32_t, 16> quadrants = {
    space,     U'\u2598', U'\u259D', upperHalf, U'\u2596', leftHalf,  U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', rightHalf, U'\u259C', lowerHalf, U'\u2599', U'\u259F', fullBlock,
};

// The sextants U+1FB00.. run through the masks 1..62 in order, leaving out the two that
// are half blocks already (the left column, 21, and the right column, 42).
char32_t sextant(unsigned mask) {
    switch (mask) {
    case 0: return space;
    case 21: return leftHalf;
    case 42: return rightHalf;
    case 63: return fullBlock;
    default: return char32_t(0x1FB00 + mask - 1 - (mask > 21 ? 1 : 0) - (mask > 42 ? 1 : 0));
    }
}

int rowsOf(GlyphSet set) { return set == GlyphSet::sextant ? 3 : 2; }
int columnsOf(GlyphSet set) { return set == GlyphSet::half ? 1 : 2; }

// The colour with the largest count among `from`..15, the lowest on a tie; 0 when none
// of them was counted.
std::uint8_t mostCommon(const std::array<int, 16>& counts, int from) {
    int best = from;
    for (int colour = from + 1; colour < 16; ++colour)
        if (counts[colour] > counts[best]) best = colour;
    return std::uint8_t(counts[best] > 0 ? best : 0);
}

// Eight pixels as one word, in memory order, for a glyph row: 0xFF for every pixel whose
// bit is set (the leftmost pixel is the most significant bit).
constexpr std::array<std::uint64_t, 256> byteMasks = [] {
    std::array<std::uint64_t, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::array<std::uint8_t, 8> pixels{};
        for (unsigned x = 0; x < 8; ++x) pixels[x] = (bits & (0x80u >> x)) ? 0xFF : 0x00;
        masks[bits] = std::bit_cast<std::uint64_t>(pixels);
    }
    return masks;
}();

// The colour of an 8-pixel-wide character cell that holds exactly the glyph `dots` in one
// colour on black; 0 when it holds anything else.
std::uint8_t printedInk(const std::uint8_t* origin, int width, const std::uint8_t* dots, int height) {
    std::uint8_t ink = 0;
    for (int y = 0; y < height && ink == 0; ++y)
        if (dots[y] != 0) {
            const int x = std::countl_zero(dots[y]); // the row's first dot
            ink = origin[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        }
    if (ink == 0) return 0;
    const std::uint64_t everyByte = 0x0101010101010101ull * ink;
    for (int y = 0; y < height; ++y) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, origin + std::size_t(y) * std::size_t(width), sizeof eight);
        if (eight != (byteMasks[dots[y]] & everyByte)) return 0;
    }
    return ink;
}


// Lit quadrants (bit 0 upper left, 1 upper right, 2 lower left, 3 lower right) as an ASCII
// shape.
constexpr char asciiQuadrants[16] = {' ', '\'', '\'', '"', '.', '|', '/', '#', '.', '\\', '|', '#', '_', '#', '#', '#'};

// Code page 437 in ASCII: letters with accents as their letters, box lines as | - +, shades
// as . : #, blocks as #; ` stands for "no look-alike", shown as '?'.
constexpr std::array<char, 256> asciiTable = [] {
    std::array<char, 256> table{};
    for (int code = 0; code < 256; ++code) table[std::size_t(code)] = '?';
    for (int code = 0x20; code < 0x7F; ++code) table[std::size_t(code)] = char(code);
    const auto set = [&table](int from, const char* text) {
        for (int i = 0; text[i] != 0; ++i) table[std::size_t(from + i)] = text[i] == '`' ? '?' : text[i];
    };
    set(0x00, " ``````*`o`````*><`!``-`^v><`-^v");
    set(0x80, "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao`--``!<>");
    set(0xB0, ".:#|++++++|+++++++++-++++++++-+++++++++++++#####");
    set(0xE0, "aBGpSsutFTOd8fen=+><||/~o..v`2# ");
    return table;
}();

// The pixels of one cell: `height` rows of `cellWidth` from `origin`, each `width` (the
// screen's) after the one before.
struct CellPixels {
    const std::uint8_t* origin;
    int width;
    int cellWidth;
    int height;
    const std::uint8_t* line(int y) const { return origin + std::size_t(y) * std::size_t(width); }
};

// A text cell showing `shown`, whose glyph rows are `dots`: its ink is the most common
// colour under the dots, its paper the most common around them; where the two are one
// the cell is blank in that colour.
Cell textCell(char32_t shown, const std::uint8_t* dots, const CellPixels& cell) {
    // The common case first: the character as printed, in one colour on black.
    if (const std::uint8_t ink = cell.cellWidth == 8 ? printedInk(cell.origin, cell.width, dots, cell.height) : 0)
        return Cell{shown, ink, 0};
    const int glyphWidth = std::min(cell.cellWidth, 8); // a ninth column is never inked
    std::array<int, 16> counts{};
    std::array<int, 16> paperCounts{};
    for (int y = 0; y < cell.height; ++y) {
        const std::uint8_t* line = cell.line(y);
        for (int x = 0; x < cell.cellWidth; ++x) {
            const bool dot = x < glyphWidth && (dots[y] & (0x80u >> x)) != 0;
            ++(dot ? counts : paperCounts)[line[x] & 15];
        }
    }
    const std::uint8_t ink = mostCommon(counts, 0);
    const std::uint8_t paper = mostCommon(paperCounts, 0);
    if (ink == paper) return Cell{space, paper, paper};
    return Cell{shown, ink, paper};
}

// A graphics cell: which sub-pixels hold any colour, and the most common colour.
struct Graphics {
    unsigned mask;
    std::uint8_t colour;
};

// `bandOfY` gives each pixel row's sub-pixel row; pixels from column `splitX` on are in
// the right sub-pixel column, when there are two (`subColumns`).
Graphics graphicsOf(const CellPixels& cell, const std::uint8_t* bandOfY, unsigned subColumns, int splitX) {
    std::array<int, 16> counts{};
    unsigned mask = 0;
    for (int y = 0; y < cell.height; ++y) {
        const std::uint8_t* line = cell.line(y);
        if (cell.cellWidth == 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, line, sizeof eight);
            if (eight == 0) continue; // the common case: a black row
        }
        const unsigned rowBits = unsigned(bandOfY[std::size_t(y)]) * subColumns;
        for (int x = 0; x < cell.cellWidth; ++x) {
            const std::uint8_t colour = line[x] & 15;
            if (colour == 0) continue;
            ++counts[colour];
            mask |= 1u << (rowBits + (x >= splitX ? 1u : 0u));
        }
    }
    return {mask, mask == 0 ? std::uint8_t(0) : mostCommon(counts, 1)};
}

} // namespace

char32_t blockGlyph(GlyphSet set, unsigned mask) {
    switch (set) {
    case GlyphSet::quadrant: return quadrants[mask & 15];
    case GlyphSet::sextant: return sextant(mask & 63);
    case GlyphSet::half: break;
    }
    constexpr std::array<char32_t, 4> halves = {space, upperHalf, lowerHalf, fullBlock};
    return halves[mask & 3];
}

char asciiBlock(GlyphSet set, unsigned mask) {
    unsigned quadrant = mask & 15;
    if (set == GlyphSet::half) {
        quadrant = ((mask & 1) ? 3u : 0u) | ((mask & 2) ? 12u : 0u);
    } else if (set == GlyphSet::sextant) {
        // The top row is the upper half; the middle and bottom rows the lower.
        quadrant = (mask & 3) | ((mask >> 2) & 3) << 2 | ((mask >> 4) & 3) << 2;
    }
    return asciiQuadrants[quadrant];
}

char asciiOf(std::uint8_t code) { return asciiTable[code]; }

char32_t CellRenderer::blockOf(unsigned mask) const {
    return charset_ == Charset::ascii ? char32_t(asciiBlock(glyphs_, mask)) : blockGlyph(glyphs_, mask);
}

void CellRenderer::planRows(const console::Screen& screen, int terminalRows, std::vector<RowBand>& bands) {
    const console::ModeInfo& mode = screen.mode();
    const int cellHeight = mode.cellHeight;
    prepare(mode.cellWidth, cellHeight);
    const int rows = screen.rows();
    const int height = screen.height();
    bands.clear();
    auto rowBand = [&](int row) {
        return RowBand{row * cellHeight, std::max(1, std::min(cellHeight, height - row * cellHeight)), row};
    };
    if (rows <= terminalRows) {
        for (int row = 0; row < rows; ++row) bands.push_back(rowBand(row));
        return;
    }
    textRows_.clear();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < screen.columns(); ++column)
            if (inked_[screen.cell(row + 1, column + 1)]) {
                textRows_.push_back(row);
                break;
            }
    }
    const int text = int(textRows_.size());
    if (text > terminalRows) return;
    const int drawing = rows - text;
    const int room = terminalRows - text;
    // Each run of drawing rows between two text rows (or an end) gets its share of the
    // room, rounded down; what rounding leaves goes to the runs with the largest remainder.
    struct Run {
        int first, count, share;
        long remainder;
    };
    std::vector<Run> runs;
    int previous = -1;
    textRows_.push_back(rows);
    for (const int textRow : textRows_) {
        if (textRow - previous > 1) {
            const int first = previous + 1;
            const int count = textRow - first;
            runs.push_back({first, count, int(long(count) * room / drawing), long(count) * room % drawing});
        }
        previous = textRow;
    }
    textRows_.pop_back();
    int given = 0;
    for (const Run& run : runs) given += run.share;
    while (given < room) {
        Run* best = nullptr;
        for (Run& run : runs)
            if (run.share < run.count && (!best || run.remainder > best->remainder)) best = &run;
        if (!best) break;
        ++best->share;
        best->remainder = -1;
        ++given;
    }
    std::size_t nextRun = 0;
    for (int row = 0; row < rows;) {
        if (nextRun < runs.size() && runs[nextRun].first == row) {
            const Run& run = runs[nextRun++];
            if (run.share == run.count) { // room for the run as it is
                for (int i = 0; i < run.count; ++i) bands.push_back(rowBand(run.first + i));
                row += run.count;
                continue;
            }
            const int top = run.first * cellHeight;
            const int bottom = std::min(height, (run.first + run.count) * cellHeight);
            for (int band = 0; band < run.share; ++band) {
                const int from = top + (bottom - top) * band / run.share;
                const int to = top + (bottom - top) * (band + 1) / run.share;
                bands.push_back({from, std::max(1, to - from), -1});
            }
            row += run.count;
        } else {
            bands.push_back(rowBand(row));
            ++row;
        }
    }
}

void CellRenderer::render(const console::Screen& screen, std::vector<Cell>& cells) {
    planRows(screen, screen.rows(), allRows_);
    render(screen, allRows_, cells);
}

void CellRenderer::prepare(int cellWidth, int cellHeight) {
    if (cellWidth == preparedWidth_ && cellHeight == preparedHeight_) return;
    for (int code = 0; code < 256; ++code) {
        const std::uint8_t* rows = console::glyph(cellHeight, std::uint8_t(code));
        inked_[code] = std::any_of(rows, rows + cellHeight, [](std::uint8_t bits) { return bits != 0; });
    }
    // Sub-pixel rows split the cell's pixel rows as evenly as whole rows allow.
    const int bands = rowsOf(glyphs_);
    bandOfY_.resize(std::size_t(cellHeight));
    for (int y = 0; y < cellHeight; ++y) bandOfY_[std::size_t(y)] = std::uint8_t(y * bands / cellHeight);
    splitX_ = columnsOf(glyphs_) == 1 ? cellWidth : cellWidth / 2;
    preparedWidth_ = cellWidth;
    preparedHeight_ = cellHeight;
}

void CellRenderer::render(const console::Screen& screen, const std::vector<RowBand>& bands, std::vector<Cell>& cells) {
    const console::ModeInfo& mode = screen.mode();
    const int cellWidth = mode.cellWidth;
    const int cellHeight = mode.cellHeight;
    prepare(cellWidth, cellHeight);
    const int columns = screen.columns();
    const int rows = int(bands.size());
    cells.resize(std::size_t(columns) * std::size_t(rows));

    const int width = screen.width();
    const std::uint8_t* pixels = screen.pixels().data();
    const int subColumns = columnsOf(glyphs_);

    const bool ascii = charset_ == Charset::ascii;
    for (int row = 0; row < rows; ++row) {
        const RowBand& band = bands[std::size_t(row)];
        const int top = band.top;
        const int height = std::min(band.height, screen.height() - top); // the last row may be cut
        const bool squeezed = band.textRow < 0;
        const std::uint8_t* bandOfY = bandOfY_.data();
        if (squeezed) {
            const int subRows = rowsOf(glyphs_);
            squeezedBandOfY_.resize(std::size_t(std::max(height, 1)));
            for (int y = 0; y < height; ++y) squeezedBandOfY_[std::size_t(y)] = std::uint8_t(y * subRows / height);
            bandOfY = squeezedBandOfY_.data();
        }
        for (int column = 0; column < columns; ++column) {
            Cell& cell = cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
            const std::uint8_t* origin = pixels + std::size_t(top) * std::size_t(width) +
                                         std::size_t(column) * std::size_t(cellWidth);
            const std::uint8_t code = squeezed ? std::uint8_t(' ') : screen.cell(band.textRow + 1, column + 1);
            const CellPixels cellPixels{origin, width, cellWidth, height};
            if (inked_[code]) {
                const char32_t shown = ascii ? char32_t(asciiOf(code)) : console::cp437ToUnicode(code);
                cell = textCell(shown, console::glyph(cellHeight, code), cellPixels);
                continue;
            }
            const Graphics graphics = graphicsOf(cellPixels, bandOfY, unsigned(subColumns), splitX_);
            cell = graphics.mask == 0 ? Cell{space, 0, 0} : Cell{blockOf(graphics.mask), graphics.colour, 0};
        }
    }
}

} // namespace pendulum::hosts::terminal
