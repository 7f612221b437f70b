#pragma once
// The bytes that bring a terminal from the picture it shows to the next one.
//
// The writer remembers what the terminal shows of the grid, where its cursor stands and
// which colours are set. A frame writes only the cells that changed, as one synchronised
// update (mode 2026), grouped by colour so that colours change as seldom as possible, and
// moves the cursor by the shortest sequence, or by rewriting the one or two cells it
// would skip when that is shorter. The terminal is expected in the writer's modes:
// alternate screen, no autowrap, hidden cursor.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/cell_renderer.hpp"
#include "hosts/terminal/colour_depth.hpp"

namespace pendulum::hosts::terminal {

struct TerminalSize {
    int columns = 80;
    int rows = 24;

    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Whether the terminal has room for a grid of `columns` x `rows`.
inline bool fits(TerminalSize size, int columns, int rows) {
    return size.columns >= columns && size.rows >= rows;
}

class FrameWriter {
public:
    explicit FrameWriter(ColourDepth depth);

    // Appends to `out` what makes the terminal show `cells` (the grid's `columns` x `rows`
    // cells, row by row), centred in a terminal of `size`, which must fit the grid.
    // Appends nothing when the terminal shows them already. The first frame, and the first
    // after forget() or a change of size or grid, clears the terminal and draws every cell.
    void frame(const std::vector<Cell>& cells, int columns, int rows, TerminalSize size,
               std::string& out);

    // The terminal's contents, cursor and colours are unknown (a stop and continue, a
    // message written over the grid): the next frame draws everything again.
    void forget();

    // Appends a cleared terminal with `text` alone on its middle row, centred (shown when
    // the terminal is too small for the grid), and `hint` centred on the row below when
    // given, each cut to the terminal's width.
    void message(std::string_view text, TerminalSize size, std::string& out, std::string_view hint = {});

    // Appends `text` on the terminal's last row in the default colours, cut to the width,
    // control characters shown as '?'.
    void lastLine(std::string_view text, TerminalSize size, std::string& out);

    ColourDepth depth() const { return depth_; }

private:
    void moveTo(int row, int column, std::string& out);
    void setColours(const Cell& cell, std::string& out);
    void put(const Cell& cell, int row, int column, std::string& out);
    bool fitsColours(const Cell& cell) const;

    ColourDepth depth_;
    std::string inkParameters_[16];
    std::string paperParameters_[16];

    // What the terminal shows of the grid; valid_ false when nothing of it is known.
    std::vector<Cell> shown_;
    bool valid_ = false;
    int columns_ = 0;
    int rows_ = 0;
    TerminalSize size_{};
    int top_ = 0;  // terminal row of the grid's first row, from 0
    int left_ = 0; // terminal column of the grid's first column, from 0

    // The terminal's cursor (from 0) and colours; -1 when unknown.
    int cursorRow_ = -1;
    int cursorColumn_ = -1;
    int ink_ = -1;
    int paper_ = -1;

    std::vector<int> changed_; // grid indices still to write in the frame being made
};

} // namespace pendulum::hosts::terminal
