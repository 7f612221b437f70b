#pragma once
// A small terminal for tests: it takes the bytes a program writes (UTF-8 text, cursor
// moves, erases, colours, private modes) and keeps the cells they leave, so a test can
// compare what a terminal would show with what it expects. It also reads tmux's
// `capture-pane -p -e` output, where a line end starts the next row.
//
// Only what the terminal host writes and tmux captures is understood; anything else
// makes `unknown` count up, so a test sees it.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pendulum::testing_support {

struct TerminalColour {
    enum class Kind { standard, ansi, indexed, rgb };
    Kind kind = Kind::standard; // the terminal's own default
    int value = 0;              // ansi 0..15, indexed 0..255, rgb 0xRRGGBB

    friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

struct TerminalCell {
    char32_t glyph = U' ';
    TerminalColour ink;
    TerminalColour paper;
};

class TerminalEmulator {
public:
    TerminalEmulator(int columns, int rows) : columns_(columns), rows_(rows) { clear(); }

    // Takes bytes as a terminal does. With `lineEndsRows`, "\n" goes to the start of the
    // next row (captured panes); otherwise it is ignored (raw output never sends one).
    void feed(std::string_view bytes, bool lineEndsRows = false) {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1b) {
                i = escape(bytes, i);
            } else if (byte == '\r') {
                column_ = 0;
                ++i;
            } else if (byte == '\n') {
                if (lineEndsRows) {
                    column_ = 0;
                    row_ = std::min(row_ + 1, rows_ - 1);
                }
                ++i;
            } else if (byte < 0x20) {
                ++unknown;
                ++i;
            } else {
                char32_t codePoint = byte;
                int length = 1;
                if (byte >= 0xF0) {
                    codePoint = byte & 0x07;
                    length = 4;
                } else if (byte >= 0xE0) {
                    codePoint = byte & 0x0F;
                    length = 3;
                } else if (byte >= 0xC0) {
                    codePoint = byte & 0x1F;
                    length = 2;
                }
                for (int k = 1; k < length && i + std::size_t(k) < bytes.size(); ++k)
                    codePoint = codePoint << 6 | (static_cast<unsigned char>(bytes[i + std::size_t(k)]) & 0x3F);
                put(codePoint);
                i += std::size_t(length);
            }
        }
    }

    const TerminalCell& cell(int row, int column) const { return cells_[std::size_t(row * columns_ + column)]; }
    // The glyphs of `count` cells of a row from column `from` (to the row's end when
    // count is negative), as UTF-8.
    std::string rowText(int row, int from = 0, int count = -1) const {
        const int to = count < 0 ? columns_ : std::min(columns_, from + count);
        std::string text;
        for (int column = from; column < to; ++column) appendUtf8(cell(row, column).glyph, text);
        return text;
    }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    bool modeSet(int mode) const { return modes_.count(mode) > 0; }

    int unknown = 0;          // sequences or bytes this terminal does not understand
    int updatesBegun = 0;     // synchronised updates begun (mode 2026 set)
    int updatesEnded = 0;     // and ended
    int attributeRequests = 0; // device-attributes requests (ESC [ c)

    static void appendUtf8(char32_t c, std::string& out) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

private:
    void clear() { cells_.assign(std::size_t(columns_ * rows_), TerminalCell{U' ', {}, paper_}); }

    void put(char32_t glyph) {
        if (row_ < 0 || row_ >= rows_ || column_ < 0 || column_ >= columns_) {
            ++unknown;
            return;
        }
        cells_[std::size_t(row_ * columns_ + column_)] = TerminalCell{glyph, ink_, paper_};
        if (column_ < columns_ - 1) ++column_; // no autowrap: the last column stays
    }

    static std::vector<int> numbers(std::string_view parameters) {
        std::vector<int> values;
        int value = -1;
        for (char c : parameters) {
            if (c >= '0' && c <= '9') {
                value = (value < 0 ? 0 : value * 10) + (c - '0');
            } else if (c == ';' || c == ':') {
                values.push_back(value);
                value = -1;
            }
        }
        values.push_back(value);
        return values;
    }

    std::size_t escape(std::string_view bytes, std::size_t start) {
        if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
            ++unknown;
            return start + 1;
        }
        std::size_t at = start + 2;
        const bool isPrivate = at < bytes.size() && bytes[at] == '?';
        if (isPrivate) ++at;
        const std::size_t first = at;
        while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';' || bytes[at] == ':'))
            ++at;
        if (at >= bytes.size()) {
            ++unknown;
            return at;
        }
        const char final = bytes[at];
        const std::vector<int> n = numbers(bytes.substr(first, at - first));
        const int n0 = n[0] < 0 ? 1 : n[0];
        if (isPrivate) {
            if (final == 'h' || final == 'l') {
                for (int mode : n) {
                    if (final == 'h') modes_.insert(mode); else modes_.erase(mode);
                    if (mode == 2026) ++(final == 'h' ? updatesBegun : updatesEnded);
                    if (mode == 1049 && final == 'h') clear();
                }
            } else {
                ++unknown;
            }
            return at + 1;
        }
        switch (final) {
        case 'H': row_ = n0 - 1; column_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1; break;
        case 'A': row_ -= n0; break;
        case 'B': row_ += n0; break;
        case 'C': column_ += n0; break;
        case 'D': column_ -= n0; break;
        case 'G': column_ = n0 - 1; break;
        case 'd': row_ = n0 - 1; break;
        case 'J':
            if (n[0] == 2) clear(); else ++unknown;
            break;
        case 'K':
            if (n[0] == 2) {
                for (int column = 0; column < columns_; ++column)
                    cells_[std::size_t(row_ * columns_ + column)] = TerminalCell{U' ', {}, paper_};
            } else {
                ++unknown;
            }
            break;
        case 'c': ++attributeRequests; break;
        case 'm': rendition(n); break;
        default: ++unknown; break;
        }
        row_ = std::clamp(row_, 0, rows_ - 1);
        column_ = std::clamp(column_, 0, columns_ - 1);
        return at + 1;
    }

    void rendition(const std::vector<int>& n) {
        for (std::size_t i = 0; i < n.size(); ++i) {
            const int p = n[i] < 0 ? 0 : n[i];
            if (p == 0) {
                ink_ = paper_ = {};
            } else if ((p == 38 || p == 48) && i + 1 < n.size()) {
                TerminalColour& target = p == 38 ? ink_ : paper_;
                if (n[i + 1] == 5 && i + 2 < n.size()) {
                    target = {TerminalColour::Kind::indexed, n[i + 2]};
                    i += 2;
                } else if (n[i + 1] == 2 && i + 4 < n.size()) {
                    target = {TerminalColour::Kind::rgb, n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4]};
                    i += 4;
                } else {
                    ++unknown;
                }
            } else if (p >= 30 && p <= 37) {
                ink_ = {TerminalColour::Kind::ansi, p - 30};
            } else if (p >= 90 && p <= 97) {
                ink_ = {TerminalColour::Kind::ansi, p - 90 + 8};
            } else if (p >= 40 && p <= 47) {
                paper_ = {TerminalColour::Kind::ansi, p - 40};
            } else if (p >= 100 && p <= 107) {
                paper_ = {TerminalColour::Kind::ansi, p - 100 + 8};
            } else if (p == 39) {
                ink_ = {};
            } else if (p == 49) {
                paper_ = {};
            } else {
                ++unknown;
            }
        }
    }

    int columns_;
    int rows_;
    std::vector<TerminalCell> cells_;
    int row_ = 0;
    int column_ = 0;
    TerminalColour ink_{};
    TerminalColour paper_{};
    std::set<int> modes_;
};

} // namespace pendulum::testing_support
