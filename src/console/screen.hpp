#pragma once
// The emulated PC screen: a framebuffer of palette indices with a text grid, a text
// cursor, a viewport and a logical window. Pure and deterministic: the same calls always
// give the same pixels.
//
// Invariants:
// - Every pixel holds a palette index 0..15. In the two-colour modes every non-zero colour
//   is stored as 15 (the single foreground), 0 as the background.
// - Text is drawn opaquely into the framebuffer with the mode's font; beside the pixels
//   the text grid keeps the character last printed in every cell (blank after a clear).
//   Scrolling moves the grid with the pixels.
// - Rows and columns are counted from 1 at the top left. The cursor column may stand at
//   columns + 1 after a character was printed in the last column; the next character then
//   wraps to the next row first.
// - Logical coordinates map linearly onto the viewport, y growing upward; window bounds
//   are taken in sorted order. Drawing is clipped to the viewport.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/assertion.hpp"

namespace pendulum::console {

enum class LineEnd { No, Yes };
enum class BoxStyle { Outline, Filled };

struct ModeInfo {
    int mode;           // 0 (start-up text screen), 2, 3, 9 or 12
    int width;          // pixels
    int height;         // pixels
    int colours;        // 2 or 16
    int columns;        // text grid
    int rows;
    int cellWidth;      // pixels of one text cell
    int cellHeight;
    int foreground;     // foreground colour after the mode is set
};

// A rectangle of pixels, both corners included; empty when it holds none.
struct PixelBox {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
    bool operator==(const PixelBox&) const = default;
};

// The mode table; nullptr for a mode number the console does not know.
const ModeInfo* findMode(int mode);

class Screen {
public:
    Screen(); // the start-up text screen, mode 0

    // Mode and grid.
    void setMode(const ModeInfo& mode);   // clears, cursor to 1,1, viewport and window reset
    bool setTextGrid(int columns, int rows); // false when the mode has no such grid
    const ModeInfo& mode() const { return mode_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int width() const { return mode_.width; }
    int height() const { return mode_.height; }

    // Text.
    void clear();                         // whole screen to colour 0, grid blank, cursor 1,1
    void setForeground(int colour);
    int foreground() const { return foreground_; }
    void locate(std::optional<int> row, std::optional<int> column);
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    void print(std::string_view cp437, LineEnd end = LineEnd::No);
    void endLine();                        // next row, column 1; scrolls on the bottom row

    // Graphics.
    void setViewport(int x1, int y1, int x2, int y2);
    void resetViewport();
    void setWindow(double x1, double y1, double x2, double y2);
    void resetWindow();                    // logical = physical pixels of the viewport
    void line(double x1, double y1, double x2, double y2, std::optional<int> colour = {});
    void box(double x1, double y1, double x2, double y2, BoxStyle style,
             std::optional<int> colour = {});
    void circle(double cx, double cy, double radius, std::optional<int> colour = {});
    void point(double x, double y, std::optional<int> colour = {});

    // Reading back.
    std::uint8_t pixel(int x, int y) const { return pixels_[y * mode_.width + x]; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    std::uint8_t cell(int row, int column) const; // code page 437 character
    std::string textRow(int row) const;           // exactly `columns()` characters, cp437
    // Grows whenever anything on the screen may have changed; hosts compare it.
    std::uint64_t version() const { return version_; }
    // The smallest box holding every pixel changed since the screen had version `seen`;
    // empty when none changed. Setting the mode, clearing and scrolling change the whole
    // screen. The screen remembers the boxes of its last few versions: changes older than
    // those are answered by a box that holds them and may hold more. Asking changes
    // nothing, so any number of consumers each keep the version they last saw
    // (console/screen_changes.hpp).
    PixelBox changedBoxSince(std::uint64_t seen) const;

private:
    // Logical to physical: pixel = base + (logical - origin) * scale, unrounded.
    struct Mapping {
        double originX, scaleX, baseX;
        double originY, scaleY, baseY;
    };
    double physicalX(double x) const { return map_.baseX + (x - map_.originX) * map_.scaleX; }
    double physicalY(double y) const { return map_.baseY + (y - map_.originY) * map_.scaleY; }
    bool inViewport(int x, int y) const {
        return x >= viewX1_ && x <= viewX2_ && y >= viewY1_ && y <= viewY2_;
    }
    // Sets a pixel of the viewport; leaves the changed box to the caller.
    void plot(int x, int y, std::uint8_t colour) {
        if (inViewport(x, y)) pixels_[static_cast<std::size_t>(y) * mode_.width + x] = colour;
    }
    // Records that the box given, which must not be empty, changes in the current
    // version: every drawing call raises the version before its first change.
    void noteChanged(int left, int top, int right, int bottom) {
        PENDULUM_ASSERT(left <= right && top <= bottom);
        if (changeCount_ > 0 && changes_[newestChange_].version == version_) {
            widen(changes_[newestChange_].box, {left, top, right, bottom});
            return;
        }
        if (changeCount_ == rememberedChanges) forgetOldestChange();
        newestChange_ = (firstChange_ + changeCount_) % rememberedChanges;
        changes_[newestChange_] = {version_, {left, top, right, bottom}};
        ++changeCount_;
    }
    void noteChanged(const PixelBox& box) {
        if (!box.empty()) noteChanged(box.left, box.top, box.right, box.bottom);
    }
    void noteAllChanged() { noteChanged(0, 0, mode_.width - 1, mode_.height - 1); }
    static void widen(PixelBox& box, const PixelBox& by) {
        box.left = std::min(box.left, by.left);
        box.top = std::min(box.top, by.top);
        box.right = std::max(box.right, by.right);
        box.bottom = std::max(box.bottom, by.bottom);
    }
    // Makes room for one more change: the oldest joins the next, in its box and version.
    void forgetOldestChange();
    // The part of a box that lies in the viewport.
    PixelBox clippedToViewport(int left, int top, int right, int bottom) const {
        return {std::max(left, viewX1_), std::max(top, viewY1_), std::min(right, viewX2_),
                std::min(bottom, viewY2_)};
    }
    void horizontalSpan(int y, int x1, int x2, std::uint8_t colour); // viewport-clipped
    // The line's pixels between two pixels, those in the viewport.
    void segment(int xa, int ya, int xb, int yb, std::uint8_t colour);
    // Ring pixels around (px, py) with radii rx > 0, ry: all inside, or clipped per pixel.
    // `box` holds every pixel of the whole ring.
    void wholeRing(double px, double py, double rx, double ry, const PixelBox& box,
                   std::uint8_t colour);
    void clippedRing(double px, double py, double rx, double ry, std::uint8_t colour);
    // Stores the pixels of the remembered ring with that centre and horizontal radius;
    // false when there is none.
    bool redrawRememberedRing(double px, double py, double rx, std::uint8_t colour);
    void forgetRings();
    void verticalSpan(int x, int y1, int y2, std::uint8_t colour);   // viewport-clipped
    void drawGlyph(int row, int column, std::uint8_t code);
    void putCharacter(std::uint8_t code);
    void scrollUp();
    std::uint8_t storedColour(std::optional<int> colour) const;
    void updateMapping();

    ModeInfo mode_{};
    int columns_ = 80;
    int rows_ = 25;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> grid_;
    int foreground_ = 7;
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    int viewX1_ = 0, viewY1_ = 0, viewX2_ = 0, viewY2_ = 0;
    bool windowSet_ = false;
    double winX1_ = 0, winY1_ = 0, winX2_ = 0, winY2_ = 0;
    Mapping map_{0, 1, 0, 0, 1, 0};
    std::uint64_t version_ = 0;
    // The boxes changed in the last versions that changed pixels, oldest first, in a ring:
    // one box per version, the oldest two joined when a new version needs the room.
    struct Change {
        std::uint64_t version; // the version that holds the change
        PixelBox box;
    };
    static constexpr int rememberedChanges = 32;
    std::array<Change, rememberedChanges> changes_{};
    int firstChange_ = 0;
    int changeCount_ = 0;
    int newestChange_ = 0;

    // The last rings drawn whole, as the framebuffer offsets of their pixels. In one mode
    // and viewport a ring's pixels follow from its centre and horizontal radius in pixels
    // alone, so drawing one of them again only stores its pixels: the animation erases
    // each bob by drawing the ring of the step before once more in colour 0. Setting the
    // mode or the viewport forgets them.
    struct RememberedRing {
        double px = 0, py = 0, rx = 0;
        PixelBox box;                       // holds every pixel of the ring
        int count = -1;                     // pixels held; -1 when none
        std::vector<std::int32_t> offsets;  // room for the largest ring of the mode
    };
    std::array<RememberedRing, 4> rings_;
    std::size_t nextRing_ = 0;
};

} // namespace pendulum::console
