#include "console/screen.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "console/font.hpp"
#include "console/ring_chords.hpp"

namespace pendulum::console {
namespace {

constexpr std::array<ModeInfo, 5> modes = {{
    // mode, width, height, colours, columns, rows, cell width, cell height, foreground
    {0, 640, 400, 16, 80, 25, 8, 16, 7},  // the start-up text screen
    {2, 640, 200, 2, 80, 25, 8, 8, 1},
    {3, 720, 348, 2, 80, 25, 9, 14, 1},   // 25 rows of 14 pixels: the last two pixel rows are cut off
    {9, 640, 350, 16, 80, 25, 8, 14, 15},
    {12, 640, 480, 16, 80, 30, 8, 16, 15},
}};

constexpr std::uint8_t blank = ' ';

// Coordinates beyond this are treated as this far away: it keeps the clipping arithmetic
// finite while changing nothing that could show on a screen.
constexpr double farAway = 1e300;

// The pixel nearest to `v`, ⌊v + 1/2⌋ clamped to lo..hi; `v` must not be NaN.
int nearestPixel(double v, int lo, int hi) {
    PENDULUM_ASSERT(v == v);
    const double w = v + 0.5;
    if (!(w >= lo)) return lo;       // ⌊w⌋ < lo
    if (w >= hi + 1.0) return hi;    // ⌊w⌋ > hi
    const int whole = static_cast<int>(w); // truncated: one too many when w < 0
    return whole - (whole > w);
}

// The eight pixels of a glyph row for each byte of the font, in the order they lie in
// memory: all ones where the row's bit (the leftmost pixel the highest) is set.
constexpr std::array<std::uint64_t, 256> glyphRowPixels = [] {
    std::array<std::uint64_t, 256> rows{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (int dx = 0; dx < 8; ++dx)
            if (bits & (0x80u >> dx)) {
                const int byte = std::endian::native == std::endian::little ? dx : 7 - dx;
                rows[bits] |= std::uint64_t{0xFF} << (8 * byte);
            }
    return rows;
}();

double limited(double v) { return std::clamp(v, -farAway, farAway); }

// Pixels of the largest ring that fits the mode's screen: the axis ends and at most two
// per pixel column and per pixel row.
std::size_t largestRing(const ModeInfo& mode) {
    return 4 + 2 * static_cast<std::size_t>(mode.width + 1) + 2 * static_cast<std::size_t>(mode.height + 1);
}

// Liang-Barsky: clips the segment (x1, y1)-(x2, y2) to the rectangle; false when nothing
// of it lies inside. All inputs are finite.
bool clipSegment(double& x1, double& y1, double& x2, double& y2, double left, double top,
                 double right, double bottom) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    // The segment is (x1 + t·dx, y1 + t·dy) for t in [enter, leave]; edge k keeps p[k]·t <= q[k].
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
    const double edgeValue[4] = {left, right, top, bottom};
    double enter = 0, leave = 1;
    int enterEdge = -1, leaveEdge = -1;
    for (int edge = 0; edge < 4; ++edge) {
        if (p[edge] == 0) {
            if (q[edge] < 0) return false; // parallel to the edge and outside it
            continue;
        }
        const double t = q[edge] / p[edge];
        if (p[edge] < 0 && t > enter) {
            enter = t;
            enterEdge = edge;
        } else if (p[edge] > 0 && t < leave) {
            leave = t;
            leaveEdge = edge;
        }
        if (enter > leave) return false;
    }
    // A new end lies exactly on the edge that cut it; its other coordinate is interpolated
    // from the nearer original end, which keeps it precise.
    auto pointAt = [&](double t, int edge, double& x, double& y) {
        x = t <= 0.5 ? x1 + t * dx : x2 - (1 - t) * dx;
        y = t <= 0.5 ? y1 + t * dy : y2 - (1 - t) * dy;
        if (edge < 2) {
            x = edgeValue[edge];
        } else {
            y = edgeValue[edge];
        }
    };
    double ex = x1, ey = y1, lx = x2, ly = y2;
    if (enterEdge >= 0) pointAt(enter, enterEdge, ex, ey);
    if (leaveEdge >= 0) pointAt(leave, leaveEdge, lx, ly);
    x1 = ex;
    y1 = ey;
    x2 = lx;
    y2 = ly;
    return true;
}

// The steps of Bresenham's line from (xa, ya) to (xb, yb) (Screen::segment) whose pixels
// lie in the viewport x1..x2, y1..y2: the longer axis (alongX), its n steps, the shorter
// axis's extent `minor`, and the visible steps first..last (first > last: none).
struct LineSteps {
    bool alongX = true;
    std::int64_t n = 0, minor = 0;
    std::int64_t first = 0, last = -1;
};

LineSteps lineSteps(int xa, int ya, int xb, int yb, int x1, int y1, int x2, int y2) {
    LineSteps steps;
    const int dx = std::abs(xb - xa), dy = std::abs(yb - ya);
    steps.alongX = dx >= dy;
    const std::int64_t n = steps.alongX ? dx : dy, minor = steps.alongX ? dy : dx;
    steps.n = n;
    steps.minor = minor;
    // The pixel after k steps is c0 + s·f(k) on each axis; it is in the viewport's
    // lo..hi while f(k) lies in need..allow.
    struct Reach {
        std::int64_t need, allow;
    };
    auto reachOf = [](int c0, bool forward, int lo, int hi) {
        return forward ? Reach{lo - c0, hi - c0} : Reach{c0 - hi, c0 - lo};
    };
    const Reach reachX = reachOf(xa, xb >= xa, x1, x2);
    const Reach reachY = reachOf(ya, yb >= ya, y1, y2);
    const Reach major = steps.alongX ? reachX : reachY, across = steps.alongX ? reachY : reachX;
    // f(k) = k on the longer axis.
    std::int64_t first = std::max<std::int64_t>(0, major.need);
    std::int64_t last = std::min(n, major.allow);
    // f(k) = m(k) on the shorter one: m(k) >= a from k = ⌈(2n·a − n) / (2·minor)⌉ on, and
    // m(k) <= a up to k = ⌈(2n·a + n) / (2·minor)⌉ − 1.
    auto ceilDivide = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }; // a > 0
    if (across.need > 0) {
        if (across.need > minor) return steps;
        first = std::max(first, ceilDivide(2 * n * across.need - n, 2 * minor));
    }
    if (across.allow < minor) {
        if (across.allow < 0) return steps;
        last = std::min(last, ceilDivide(2 * n * across.allow + n, 2 * minor) - 1);
    }
    steps.first = first;
    steps.last = last;
    return steps;
}

} // namespace

const ModeInfo* findMode(int mode) {
    for (const ModeInfo& info : modes)
        if (info.mode == mode) return &info;
    return nullptr;
}

Screen::Screen() {
    // Room for the largest mode's pixels from the start, so that no mode change moves them.
    std::size_t most = 0;
    for (const ModeInfo& info : modes)
        most = std::max(most, static_cast<std::size_t>(info.width) * info.height);
    pixels_.reserve(most);
    setMode(modes[0]);
}

void Screen::setMode(const ModeInfo& mode) {
    mode_ = mode;
    columns_ = mode.columns;
    rows_ = mode.rows;
    pixels_.assign(static_cast<std::size_t>(mode.width) * mode.height, 0);
    grid_.assign(static_cast<std::size_t>(columns_) * rows_, blank);
    foreground_ = mode.foreground;
    cursorRow_ = 1;
    cursorColumn_ = 1;
    windowSet_ = false;
    resetViewport();
    // Room for the pixels of a remembered ring: it only grows, and at once to what the
    // largest mode of the table needs.
    std::size_t ringRoom = 0;
    for (const ModeInfo& info : modes) ringRoom = std::max(ringRoom, largestRing(info));
    ringRoom = std::max(ringRoom, largestRing(mode));
    for (RememberedRing& ring : rings_)
        if (ring.offsets.size() < ringRoom) ring.offsets.resize(ringRoom);
    // Nothing of the old mode's size stays: every consumer gets the whole new screen.
    ++version_;
    firstChange_ = changeCount_ = 0;
    noteAllChanged();
}

PixelBox Screen::changedBoxSince(std::uint64_t seen) const {
    PixelBox box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int i = changeCount_ - 1; i >= 0; --i) {
        const Change& change = changes_[(firstChange_ + i) % rememberedChanges];
        if (change.version <= seen) break; // it and every older one were seen
        widen(box, change.box);
    }
    return box.empty() ? PixelBox{} : box;
}

void Screen::forgetOldestChange() {
    const Change& oldest = changes_[firstChange_];
    firstChange_ = (firstChange_ + 1) % rememberedChanges;
    --changeCount_;
    widen(changes_[firstChange_].box, oldest.box);
}

bool Screen::setTextGrid(int columns, int rows) {
    // Every mode has exactly one grid, the one it starts with.
    return columns == mode_.columns && rows == mode_.rows;
}

// ---- Text ----

void Screen::clear() {
    ++version_;
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    std::fill(grid_.begin(), grid_.end(), blank);
    cursorRow_ = 1;
    cursorColumn_ = 1;
    noteAllChanged();
}

void Screen::setForeground(int colour) { foreground_ = colour & 0x0F; }

void Screen::locate(std::optional<int> row, std::optional<int> column) {
    if (row) cursorRow_ = std::clamp(*row, 1, rows_);
    if (column) cursorColumn_ = std::clamp(*column, 1, columns_);
}

void Screen::print(std::string_view cp437, LineEnd end) {
    ++version_;
    for (char c : cp437) putCharacter(static_cast<std::uint8_t>(c));
    if (end == LineEnd::Yes) endLine();
}

void Screen::putCharacter(std::uint8_t code) {
    if (cursorColumn_ > columns_) endLine(); // the wrap left pending by the last column
    grid_[static_cast<std::size_t>(cursorRow_ - 1) * columns_ + (cursorColumn_ - 1)] = code;
    drawGlyph(cursorRow_, cursorColumn_, code);
    ++cursorColumn_;
}

void Screen::endLine() {
    ++version_;
    cursorColumn_ = 1;
    if (cursorRow_ < rows_) {
        ++cursorRow_;
    } else {
        scrollUp();
    }
}

void Screen::drawGlyph(int row, int column, std::uint8_t code) {
    // A glyph row is eight pixels wide; a ninth column stays blank.
    PENDULUM_ASSERT(mode_.cellWidth >= 8);
    const std::uint64_t inkBytes = std::uint64_t{storedColour(foreground_)} * 0x0101010101010101u;
    const std::uint8_t* rowsOfGlyph = glyph(mode_.cellHeight, code);
    const int x0 = (column - 1) * mode_.cellWidth;
    const int y0 = (row - 1) * mode_.cellHeight;
    const int rows = std::min(mode_.cellHeight, mode_.height - y0);
    noteChanged(x0, y0, x0 + mode_.cellWidth - 1, y0 + rows - 1);
    std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(y0) * mode_.width + x0;
    const std::uint64_t* const rowPixels = glyphRowPixels.data();
    for (int dy = 0; dy < rows; ++dy, out += mode_.width) {
        const std::uint64_t eight = rowPixels[rowsOfGlyph[dy]] & inkBytes;
        std::memcpy(out, &eight, sizeof eight);
        std::fill(out + 8, out + mode_.cellWidth, std::uint8_t{0});
    }
}

void Screen::scrollUp() {
    std::copy(grid_.begin() + columns_, grid_.end(), grid_.begin());
    std::fill(grid_.end() - columns_, grid_.end(), blank);
    noteAllChanged();
    const std::size_t rowBytes = static_cast<std::size_t>(mode_.width);
    const std::size_t shift = static_cast<std::size_t>(mode_.cellHeight) * rowBytes;
    if (shift < pixels_.size()) {
        // Moved up a text row's height at a time: each piece lands where the one before it
        // was, so no copy overlaps its source.
        for (std::size_t to = 0; to + shift < pixels_.size(); to += shift)
            std::memcpy(pixels_.data() + to, pixels_.data() + to + shift,
                        std::min(shift, pixels_.size() - shift - to));
        std::fill(pixels_.end() - static_cast<std::ptrdiff_t>(shift), pixels_.end(), std::uint8_t{0});
    } else {
        std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    }
}

std::uint8_t Screen::cell(int row, int column) const {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return blank;
    return grid_[static_cast<std::size_t>(row - 1) * columns_ + (column - 1)];
}

std::string Screen::textRow(int row) const {
    if (row < 1 || row > rows_) return std::string(static_cast<std::size_t>(columns_), ' ');
    const auto first = grid_.begin() + static_cast<std::ptrdiff_t>(row - 1) * columns_;
    return std::string(first, first + columns_);
}

// ---- Graphics ----

std::uint8_t Screen::storedColour(std::optional<int> colour) const {
    const int c = colour.value_or(foreground_) & 0x0F;
    if (mode_.colours == 2) return c ? 15 : 0;
    return static_cast<std::uint8_t>(c);
}

void Screen::setViewport(int x1, int y1, int x2, int y2) {
    viewX1_ = std::clamp(std::min(x1, x2), 0, mode_.width - 1);
    viewX2_ = std::clamp(std::max(x1, x2), 0, mode_.width - 1);
    viewY1_ = std::clamp(std::min(y1, y2), 0, mode_.height - 1);
    viewY2_ = std::clamp(std::max(y1, y2), 0, mode_.height - 1);
    updateMapping();
    forgetRings(); // a remembered ring may no longer lie inside
}

void Screen::resetViewport() { setViewport(0, 0, mode_.width - 1, mode_.height - 1); }

void Screen::setWindow(double x1, double y1, double x2, double y2) {
    windowSet_ = true;
    winX1_ = std::fmin(x1, x2);
    winX2_ = std::fmax(x1, x2);
    winY1_ = std::fmin(y1, y2);
    winY2_ = std::fmax(y1, y2);
    updateMapping();
}

void Screen::resetWindow() {
    windowSet_ = false;
    updateMapping();
}

void Screen::updateMapping() {
    if (!windowSet_) {
        // Pixels relative to the viewport's top left, y downward.
        map_ = {0, 1, static_cast<double>(viewX1_), 0, 1, static_cast<double>(viewY1_)};
        return;
    }
    // The left bound falls on the viewport's left pixel and the right bound on its right
    // pixel; the bottom bound on the bottom pixel row, the top bound on the top row.
    // A window without width or height maps every other point infinitely far away.
    const double infinite = std::numeric_limits<double>::infinity();
    const double width = winX2_ - winX1_;
    const double height = winY2_ - winY1_;
    map_.originX = winX1_;
    map_.scaleX = width != 0 ? (viewX2_ - viewX1_) / width : infinite;
    map_.baseX = viewX1_;
    map_.originY = winY1_;
    map_.scaleY = height != 0 ? -(viewY2_ - viewY1_) / height : -infinite;
    map_.baseY = viewY2_;
}

void Screen::horizontalSpan(int y, int x1, int x2, std::uint8_t colour) {
    if (y < viewY1_ || y > viewY2_) return;
    x1 = std::max(x1, viewX1_);
    x2 = std::min(x2, viewX2_);
    if (x1 > x2) return;
    std::uint8_t* row = &pixels_[static_cast<std::size_t>(y) * mode_.width];
    std::fill(row + x1, row + x2 + 1, colour);
}

void Screen::verticalSpan(int x, int y1, int y2, std::uint8_t colour) {
    if (x < viewX1_ || x > viewX2_) return;
    y1 = std::max(y1, viewY1_);
    y2 = std::min(y2, viewY2_);
    for (int y = y1; y <= y2; ++y) pixels_[static_cast<std::size_t>(y) * mode_.width + x] = colour;
}

void Screen::line(double x1, double y1, double x2, double y2, std::optional<int> colour) {
    ++version_;
    double ax = physicalX(x1), ay = physicalY(y1), bx = physicalX(x2), by = physicalY(y2);
    if (std::isnan(ax) || std::isnan(ay) || std::isnan(bx) || std::isnan(by)) return;
    ax = limited(ax);
    ay = limited(ay);
    bx = limited(bx);
    by = limited(by);
    // Clip to one pixel beyond the viewport, so the rounded ends of a clipped line still
    // lie outside it and the visible pixels are those of the whole line. A line already
    // within that rectangle is left as it is.
    const double left = viewX1_ - 1.0, right = viewX2_ + 1.0;
    const double top = viewY1_ - 1.0, bottom = viewY2_ + 1.0;
    const bool within = ax >= left && ax <= right && bx >= left && bx <= right && ay >= top &&
                        ay <= bottom && by >= top && by <= bottom;
    if (!within && !clipSegment(ax, ay, bx, by, left, top, right, bottom)) return;
    const int xa = nearestPixel(ax, viewX1_ - 1, viewX2_ + 1);
    const int ya = nearestPixel(ay, viewY1_ - 1, viewY2_ + 1);
    const int xb = nearestPixel(bx, viewX1_ - 1, viewX2_ + 1);
    const int yb = nearestPixel(by, viewY1_ - 1, viewY2_ + 1);
    segment(xa, ya, xb, yb, storedColour(colour));
}

// Bresenham's line from (xa, ya) to (xb, yb) in closed form. Along the longer axis it
// takes one pixel per step; after k of its n steps the shorter axis, of extent `minor`,
// has stepped m(k) = ⌊(2k·minor + n) / (2n)⌋ times: k·minor/n, halves rounded up. Each
// axis keeps the pixel in the viewport for one range of k, as both coordinates move one
// way only, so the visible steps are found first and then drawn without tests.
//
// m(k) runs in 32.32 fixed point, from exactly 1/2 in increments of minor/n rounded up:
// after k <= n steps it exceeds the true value by less than n·2⁻³², far below the 1/(2n)
// by which a true value short of an integer falls short of it (the ends lie within a
// pixel of the viewport, so n < 2¹¹), and the integer part is always m(k).
void Screen::segment(int xa, int ya, int xb, int yb, std::uint8_t ink) {
    const LineSteps steps = lineSteps(xa, ya, xb, yb, viewX1_, viewY1_, viewX2_, viewY2_);
    if (steps.first > steps.last) return;
    const bool alongX = steps.alongX;
    const std::int64_t n = steps.n, minor = steps.minor, first = steps.first, last = steps.last;

    const std::ptrdiff_t width = mode_.width;
    const std::ptrdiff_t stepX = xb >= xa ? 1 : -1, stepY = yb >= ya ? width : -width;
    const std::ptrdiff_t majorStep = alongX ? stepX : stepY, minorStep = alongX ? stepY : stepX;
    const std::uint64_t increment =
        n ? ((static_cast<std::uint64_t>(minor) << 32) + n - 1) / static_cast<std::uint64_t>(n) : 0;
    std::uint64_t stepped = (std::uint64_t{1} << 31) + static_cast<std::uint64_t>(first) * increment;

    // The first and the last pixel drawn are opposite corners of the line's box; the
    // shorter axis has stepped m(first) and m(last) times there (for a line drawn whole,
    // 0 and minor: its two ends).
    const std::uint64_t lastStepped = stepped + static_cast<std::uint64_t>(last - first) * increment;
    const int firstAcross = static_cast<int>(stepped >> 32);
    const int lastAcross = static_cast<int>(lastStepped >> 32);
    const int signX = xb >= xa ? 1 : -1, signY = yb >= ya ? 1 : -1;
    const int x1 = xa + signX * static_cast<int>(alongX ? first : firstAcross);
    const int y1 = ya + signY * static_cast<int>(alongX ? firstAcross : first);
    const int x2 = xa + signX * static_cast<int>(alongX ? last : lastAcross);
    const int y2 = ya + signY * static_cast<int>(alongX ? lastAcross : last);
    noteChanged(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    std::ptrdiff_t at = ya * width + xa + first * majorStep; // step `first`, minor steps aside
    std::uint8_t* const pixels = pixels_.data();
    if (alongX) {
        for (std::int64_t k = first; k <= last; ++k) {
            pixels[at + static_cast<std::ptrdiff_t>(stepped >> 32) * minorStep] = ink;
            at += majorStep;
            stepped += increment;
        }
        return;
    }
    // Steeper lines move sideways one pixel at a time, so the whole offset runs in fixed
    // point: at·2³² + stepped to the right; to the left (at + 1)·2³² − stepped − 1, whose
    // integer part is at − ⌊stepped / 2³²⌋.
    const std::int64_t steppedValue = static_cast<std::int64_t>(stepped);
    const std::int64_t signedIncrement = static_cast<std::int64_t>(increment);
    std::int64_t offset = minorStep > 0 ? at * (std::int64_t{1} << 32) + steppedValue
                                        : (at + 1) * (std::int64_t{1} << 32) - steppedValue - 1;
    const std::int64_t offsetStep =
        majorStep * (std::int64_t{1} << 32) + (minorStep > 0 ? signedIncrement : -signedIncrement);
    for (std::int64_t k = first; k <= last; ++k) {
        pixels[offset >> 32] = ink;
        offset += offsetStep;
    }
}

void Screen::box(double x1, double y1, double x2, double y2, BoxStyle style,
                 std::optional<int> colour) {
    ++version_;
    const double ax = physicalX(x1), ay = physicalY(y1), bx = physicalX(x2), by = physicalY(y2);
    if (std::isnan(ax) || std::isnan(ay) || std::isnan(bx) || std::isnan(by)) return;
    // Corners clamped to one pixel beyond the viewport: an edge out there is not drawn.
    const int left = nearestPixel(std::min(ax, bx), viewX1_ - 1, viewX2_ + 1);
    const int right = nearestPixel(std::max(ax, bx), viewX1_ - 1, viewX2_ + 1);
    const int top = nearestPixel(std::min(ay, by), viewY1_ - 1, viewY2_ + 1);
    const int bottom = nearestPixel(std::max(ay, by), viewY1_ - 1, viewY2_ + 1);
    const std::uint8_t ink = storedColour(colour);
    noteChanged(clippedToViewport(left, top, right, bottom));
    if (style == BoxStyle::Filled) {
        for (int y = std::max(top, viewY1_); y <= std::min(bottom, viewY2_); ++y)
            horizontalSpan(y, left, right, ink);
        return;
    }
    horizontalSpan(top, left, right, ink);
    horizontalSpan(bottom, left, right, ink);
    verticalSpan(left, top, bottom, ink);
    verticalSpan(right, top, bottom, ink);
}

void Screen::circle(double cx, double cy, double radius, std::optional<int> colour) {
    ++version_;
    // Horizontal radius in pixels from the window's x scale; the vertical one follows the
    // screen's shape, whose pixels are taller than wide when fewer than 3/4 as many rows.
    const double px = physicalX(cx), py = physicalY(cy);
    const double rx = std::fabs(radius * map_.scaleX);
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(rx)) return;
    const std::uint8_t ink = storedColour(colour);
    if (redrawRememberedRing(px, py, rx, ink)) return;
    const double ry = rx * 4.0 / 3.0 * mode_.height / mode_.width;
    if (!std::isfinite(ry)) return;
    const int left = nearestPixel(px - rx, viewX1_ - 1, viewX2_ + 1);
    const int right = nearestPixel(px + rx, viewX1_ - 1, viewX2_ + 1);
    const int top = nearestPixel(py - ry, viewY1_ - 1, viewY2_ + 1);
    const int bottom = nearestPixel(py + ry, viewY1_ - 1, viewY2_ + 1);
    if (rx == 0) {
        if (inViewport(left, top)) noteChanged(left, top, left, top);
        plot(left, top, ink);
        return;
    }
    if (left >= viewX1_ && right <= viewX2_ && top >= viewY1_ && bottom <= viewY2_) {
        wholeRing(px, py, rx, ry, {left, top, right, bottom}, ink);
    } else {
        // Every sample is rounded to a pixel between the rounded axis ends.
        noteChanged(clippedToViewport(left, top, right, bottom));
        clippedRing(px, py, rx, ry, ink);
    }
}

// The ring is the ends of both axes, so that even a circle smaller than a pixel shows;
// one sample of the upper and the lower arc per pixel column, which joins the ring where
// it is flatter than 45 degrees; and one of the left and the right arc per pixel row,
// where it is steeper. A sample is rounded to the nearest pixel.
//   column x: y = cy ± ry·√(1 − u²), u = (x − cx) / rx
//   row y:    x = cx ± rx·√(1 − v²), v = (y − cy) / ry
// (console/ring_chords.hpp).

bool Screen::redrawRememberedRing(double px, double py, double rx, std::uint8_t ink) {
    for (const RememberedRing& ring : rings_) {
        if (ring.count >= 0 && ring.px == px && ring.py == py && ring.rx == rx) {
            std::uint8_t* const pixels = pixels_.data();
            const std::int32_t* const offsets = ring.offsets.data(); // not reloaded per pixel
            for (int i = 0, count = ring.count; i < count; ++i) pixels[offsets[i]] = ink;
            noteChanged(ring.box);
            return true;
        }
    }
    return false;
}

void Screen::forgetRings() {
    for (RememberedRing& ring : rings_) ring.count = -1;
}

void Screen::wholeRing(double px, double py, double rx, double ry, const PixelBox& box,
                       std::uint8_t ink) {
    RememberedRing& ring = rings_[nextRing_];
    nextRing_ = (nextRing_ + 1) % rings_.size();

    // Every sample lies between the axis ends, all inside the viewport, so no sample
    // needs clipping.
    const int width = mode_.width;
    std::int32_t* const offsets = ring.offsets.data();
    int count = 0;
    auto pixelOf = [](double v) { return static_cast<int>(v + 0.5); };
    auto put = [&](double x, double y) { offsets[count++] = pixelOf(y) * width + pixelOf(x); };
    put(px - rx, py);
    put(px + rx, py);
    put(px, py - ry);
    put(px, py + ry);
    constexpr int batch = 32;
    int low[batch], high[batch];
    const int firstColumn = static_cast<int>(std::ceil(px - rx));
    const int lastColumn = static_cast<int>(std::floor(px + rx));
    for (int x = firstColumn; x <= lastColumn; x += batch) {
        const int columns = std::min(batch, lastColumn - x + 1);
        chordEnds(x, columns, px, rx, py, ry, low, high);
        for (int i = 0; i < columns; ++i) {
            offsets[count++] = low[i] * width + x + i;
            offsets[count++] = high[i] * width + x + i;
        }
    }
    if (ry > 0) {
        const int firstRow = static_cast<int>(std::ceil(py - ry));
        const int lastRow = static_cast<int>(std::floor(py + ry));
        for (int y = firstRow; y <= lastRow; y += batch) {
            const int rows = std::min(batch, lastRow - y + 1);
            chordEnds(y, rows, py, ry, px, rx, low, high);
            for (int i = 0; i < rows; ++i) {
                offsets[count++] = (y + i) * width + low[i];
                offsets[count++] = (y + i) * width + high[i];
            }
        }
    }
    std::uint8_t* const pixels = pixels_.data();
    for (int i = 0; i < count; ++i) pixels[offsets[i]] = ink;
    ring.px = px;
    ring.py = py;
    ring.rx = rx;
    ring.box = box;
    ring.count = count;
    noteChanged(box);
}

void Screen::clippedRing(double px, double py, double rx, double ry, std::uint8_t ink) {
    auto plotNear = [&](double x, double y) {
        plot(nearestPixel(x, viewX1_ - 1, viewX2_ + 1), nearestPixel(y, viewY1_ - 1, viewY2_ + 1), ink);
    };
    plotNear(px - rx, py);
    plotNear(px + rx, py);
    plotNear(px, py - ry);
    plotNear(px, py + ry);
    // Only columns and rows of the viewport are visited.
    const double firstColumn = std::max(std::ceil(px - rx), static_cast<double>(viewX1_));
    const double lastColumn = std::min(std::floor(px + rx), static_cast<double>(viewX2_));
    if (firstColumn <= lastColumn) {
        for (int x = static_cast<int>(firstColumn); x <= static_cast<int>(lastColumn); ++x) {
            const double half = halfChord(x - px, rx, ry);
            plotNear(x, py - half);
            plotNear(x, py + half);
        }
    }
    const double firstRow = std::max(std::ceil(py - ry), static_cast<double>(viewY1_));
    const double lastRow = std::min(std::floor(py + ry), static_cast<double>(viewY2_));
    if (ry > 0 && firstRow <= lastRow) {
        for (int y = static_cast<int>(firstRow); y <= static_cast<int>(lastRow); ++y) {
            const double half = halfChord(y - py, ry, rx);
            plotNear(px - half, y);
            plotNear(px + half, y);
        }
    }
}

void Screen::point(double x, double y, std::optional<int> colour) {
    ++version_;
    const double px = physicalX(x), py = physicalY(y);
    if (std::isnan(px) || std::isnan(py)) return;
    const int column = nearestPixel(px, viewX1_ - 1, viewX2_ + 1);
    const int row = nearestPixel(py, viewY1_ - 1, viewY2_ + 1);
    if (!inViewport(column, row)) return;
    noteChanged(column, row, column, row);
    pixels_[static_cast<std::size_t>(row) * mode_.width + column] = storedColour(colour);
}

} // namespace pendulum::console
