#include "hosts/terminal/frame_writer.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/assertion.hpp"
#include "console/cp437.hpp"

namespace pendulum::hosts::terminal {

namespace {

constexpr std::string_view beginUpdate = "\x1b[?2026h";
constexpr std::string_view endUpdate = "\x1b[?2026l";
constexpr std::string_view resetColours = "\x1b[0m";
constexpr std::string_view clearScreen = "\x1b[2J";
constexpr std::string_view clearLine = "\x1b[2K";

// Stands in the remembered picture for a cell whose content the terminal does not show
// for certain; no renderer makes it.
constexpr Cell unknownCell{char32_t(0xFFFFFFFF), 0xFF, 0xFF};

// The longest gap of unchanged cells that a move may rewrite instead of skipping.
constexpr int longestRewrittenGap = 3;

// A short escape sequence built without allocating.
struct Sequence {
    char bytes[32];
    int length = 0;

    void add(char c) {
        PENDULUM_ASSERT(length < int(sizeof bytes));
        bytes[length++] = c;
    }
    void add(std::string_view text) {
        for (char c : text) add(c);
    }
    void addNumber(int value) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (count > 0) add(digits[--count]);
    }
    // ESC [ n final, with n left out when it is 1.
    void addCounted(int count, char final) {
        add("\x1b[");
        if (count != 1) addNumber(count);
        add(final);
    }
    void append(const Sequence& other) {
        for (int i = 0; i < other.length; ++i) add(other.bytes[i]);
    }
    std::string_view view() const { return {bytes, std::size_t(length)}; }
};

Sequence cursorPosition(int row, int column) {
    Sequence s;
    s.add("\x1b[");
    if (row > 0 || column > 0) s.addNumber(row + 1);
    if (column > 0) {
        s.add(';');
        s.addNumber(column + 1);
    }
    s.add('H');
    return s;
}

// The shortest way along a row from column `from` to `to`.
Sequence horizontalMove(int from, int to) {
    Sequence best;
    if (from == to) return best;
    best.addCounted(std::abs(to - from), to > from ? 'C' : 'D');
    Sequence absolute;
    absolute.add("\x1b[");
    if (to > 0) absolute.addNumber(to + 1);
    absolute.add('G');
    if (absolute.length < best.length) best = absolute;
    if (to < from) {
        Sequence carriage;
        carriage.add('\r');
        if (to > 0) carriage.addCounted(to, 'C');
        if (carriage.length < best.length) best = carriage;
    }
    return best;
}

// The shortest way up or down a column from row `from` to `to` (they differ).
Sequence verticalMove(int from, int to) {
    Sequence best;
    best.addCounted(std::abs(to - from), to > from ? 'B' : 'A');
    Sequence absolute;
    absolute.add("\x1b[");
    absolute.addNumber(to + 1);
    absolute.add('d');
    if (absolute.length < best.length) best = absolute;
    return best;
}

int utf8Length(char32_t codePoint) {
    if (codePoint < 0x80) return 1;
    if (codePoint < 0x800) return 2;
    if (codePoint < 0x10000) return 3;
    return 4;
}

// Appends `text` with control characters as '?', cut after `width` code points.
void appendPrintable(std::string_view text, int width, std::string& out) {
    int shown = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        if (!continuation && shown++ >= width) break;
        out += (byte < 0x20 || byte == 0x7F) ? '?' : char(byte);
    }
}

int codePointsOf(std::string_view text) {
    return int(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

FrameWriter::FrameWriter(ColourDepth depth) : depth_(depth) {
    for (int pc = 0; pc < 16; ++pc) {
        inkParameters_[pc] = colourParameters(depth, std::uint8_t(pc), Layer::ink);
        paperParameters_[pc] = colourParameters(depth, std::uint8_t(pc), Layer::paper);
    }
    // The largest grid of any mode, so that no frame needs more room.
    constexpr std::size_t largestGrid = 80 * 30;
    shown_.reserve(largestGrid);
    changed_.reserve(largestGrid);
}

void FrameWriter::forget() { valid_ = false; }

bool FrameWriter::fitsColours(const Cell& cell) const {
    return (cell.glyph == U' ' || cell.ink == ink_) && cell.paper == paper_;
}

void FrameWriter::setColours(const Cell& cell, std::string& out) {
    const bool inkChanges = cell.glyph != U' ' && cell.ink != ink_;
    const bool paperChanges = cell.paper != paper_;
    if (!inkChanges && !paperChanges) return;
    out += "\x1b[";
    if (inkChanges) out += inkParameters_[cell.ink & 15];
    if (inkChanges && paperChanges) out += ';';
    if (paperChanges) out += paperParameters_[cell.paper & 15];
    out += 'm';
    if (inkChanges) ink_ = cell.ink;
    paper_ = cell.paper;
}

void FrameWriter::moveTo(int row, int column, std::string& out) {
    if (row == cursorRow_ && column == cursorColumn_) return;
    Sequence best = cursorPosition(row, column);
    if (cursorRow_ >= 0 && cursorColumn_ >= 0) {
        Sequence relative;
        if (row != cursorRow_) relative = verticalMove(cursorRow_, row);
        relative.append(horizontalMove(cursorColumn_, column));
        if (relative.length < best.length) best = relative;

        // Rewriting a short gap of cells the terminal shows already, in the colours set.
        const int gap = column - cursorColumn_;
        if (row == cursorRow_ && gap > 0 && gap <= longestRewrittenGap) {
            const int gridRow = row - top_;
            const int firstGridColumn = cursorColumn_ - left_;
            bool rewritable = gridRow >= 0 && gridRow < rows_ && firstGridColumn >= 0;
            int cost = 0;
            for (int i = 0; rewritable && i < gap; ++i) {
                const Cell& cell = shown_[std::size_t(gridRow * columns_ + firstGridColumn + i)];
                rewritable = cell != unknownCell && fitsColours(cell);
                cost += utf8Length(cell.glyph);
            }
            if (rewritable && cost <= best.length) {
                for (int i = 0; i < gap; ++i)
                    console::appendUtf8(out, shown_[std::size_t(gridRow * columns_ + firstGridColumn + i)].glyph);
                cursorColumn_ = column;
                return;
            }
        }
    }
    out += best.view();
    cursorRow_ = row;
    cursorColumn_ = column;
}

void FrameWriter::put(const Cell& cell, int row, int column, std::string& out) {
    moveTo(top_ + row, left_ + column, out);
    setColours(cell, out);
    console::appendUtf8(out, cell.glyph);
    shown_[std::size_t(row * columns_ + column)] = cell;
    // In the last column the cursor stays put (autowrap is off); do not count on either.
    if (++cursorColumn_ >= size_.columns) cursorColumn_ = -1;
}

void FrameWriter::frame(const std::vector<Cell>& cells, int columns, int rows, TerminalSize size,
                        std::string& out) {
    bool begun = false;
    if (!valid_ || columns != columns_ || rows != rows_ || size != size_) {
        columns_ = columns;
        rows_ = rows;
        size_ = size;
        top_ = std::max(0, (size.rows - rows) / 2);
        left_ = std::max(0, (size.columns - columns) / 2);
        shown_.assign(std::size_t(columns) * std::size_t(rows), unknownCell);
        out += beginUpdate;
        out += resetColours;
        out += clearScreen;
        begun = true;
        ink_ = paper_ = -1;
        cursorRow_ = cursorColumn_ = -1;
        valid_ = true;
    }

    changed_.clear();
    for (std::size_t i = 0; i < cells.size() && i < shown_.size(); ++i)
        if (cells[i] != shown_[i]) changed_.push_back(int(i));
    if (changed_.empty()) {
        if (begun) out += endUpdate;
        return;
    }
    if (!begun) out += beginUpdate;

    // Every cell that the colours set can show, in grid order; then the colours of the
    // first cell left, and again, until every changed cell is written.
    while (!changed_.empty()) {
        std::size_t kept = 0;
        for (const int index : changed_) {
            const Cell& cell = cells[std::size_t(index)];
            if (fitsColours(cell))
                put(cell, index / columns_, index % columns_, out);
            else
                changed_[kept++] = index;
        }
        changed_.resize(kept);
        if (!changed_.empty()) setColours(cells[std::size_t(changed_.front())], out);
    }
    out += endUpdate;
}

void FrameWriter::message(std::string_view text, TerminalSize size, std::string& out, std::string_view hint) {
    out += beginUpdate;
    out += resetColours;
    out += clearScreen;
    const int row = std::max(0, (size.rows - 1) / 2);
    const int length = std::min(codePointsOf(text), size.columns);
    out += cursorPosition(row, std::max(0, (size.columns - length) / 2)).view();
    appendPrintable(text, size.columns, out);
    if (!hint.empty() && row + 1 < size.rows) {
        const int hintLength = std::min(codePointsOf(hint), size.columns);
        out += cursorPosition(row + 1, std::max(0, (size.columns - hintLength) / 2)).view();
        appendPrintable(hint, size.columns, out);
    }
    out += endUpdate;
    forget();
}

void FrameWriter::lastLine(std::string_view text, TerminalSize size, std::string& out) {
    const int row = std::max(0, size.rows - 1);
    out += cursorPosition(row, 0).view();
    out += resetColours;
    out += clearLine;
    appendPrintable(text, size.columns, out);
    ink_ = paper_ = -1;
    cursorRow_ = cursorColumn_ = -1;
    // The grid's own last row, when the terminal has no row below it.
    const int gridRow = row - top_;
    if (valid_ && gridRow >= 0 && gridRow < rows_)
        std::fill_n(shown_.begin() + gridRow * columns_, columns_, unknownCell);
}

} // namespace pendulum::hosts::terminal
