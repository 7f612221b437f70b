// The GIF writer: the screen's palette indices, row by row, for the encoder.
#include "lab/gif_writer.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "console/palette.hpp"
#include "console/screen.hpp"

namespace pendulum::lab {

int shownHeightOf(int width, int height) {
    return std::max(height, width * 3 / 4);
}

int screenRowOf(int shownRow, int height, int shownHeight) {
    return static_cast<int>(static_cast<std::int64_t>(shownRow) * height / shownHeight);
}

GifWriter::GifWriter(std::FILE* out, int width, int height)
    : gif_(out), width_(width), height_(height), shownHeight_(shownHeightOf(width, height)) {
    gif_.header(width_, shownHeight_, console::standardPalette());
    gif_.loopForever();
}

GifWriter::~GifWriter() {
    // An unfinished GIF still ends as a GIF file does; an error here has nobody to tell.
    if (closed_) return;
    try {
        gif_.trailer();
    } catch (const std::runtime_error&) {
    }
}

void GifWriter::addFrame(const console::Screen& screen, int centiseconds) {
    const std::vector<std::uint8_t>& pixels = screen.pixels();
    if (screen.width() != width_ || screen.height() != height_)
        throw std::runtime_error("the screen changed its size during the capture");

    // The rectangle that changed; all of it for the first frame. Only what the screen drew
    // since the last frame can differ from it, and of that only the pixels that now hold
    // another colour count.
    const console::PixelBox drawn = changes_.take(screen);
    int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
    if (frames_ > 0) {
        left = width_;
        top = height_;
        right = -1;
        bottom = -1;
        for (int y = drawn.top; y <= drawn.bottom; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width_;
            const std::uint8_t* now = pixels.data() + row;
            const std::uint8_t* before = previous_.data() + row;
            if (std::equal(now + drawn.left, now + drawn.right + 1, before + drawn.left))
                continue;
            int first = drawn.left;
            while (now[first] == before[first])
                ++first;
            int last = drawn.right;
            while (now[last] == before[last])
                --last;
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = y;
        }
        if (right < 0) // nothing changed: one pixel, the same as before
            left = top = right = bottom = 0;
    }

    gif_.frameControl(centiseconds);
    putRows(pixels, left, top, right, bottom);
    if (frames_ == 0) {
        previous_ = pixels;
    } else {
        for (int y = drawn.top; y <= drawn.bottom; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width_;
            std::copy(pixels.begin() + std::ptrdiff_t(row + drawn.left),
                      pixels.begin() + std::ptrdiff_t(row + drawn.right + 1), previous_.begin() + std::ptrdiff_t(row + drawn.left));
        }
    }
    ++frames_;
}

void GifWriter::putRows(const std::vector<std::uint8_t>& pixels, int left, int top, int right,
                        int bottom) {
    // The shown rows of screen rows top..bottom: those whose screen row lies in the range.
    int shownTop = static_cast<int>(
        (static_cast<std::int64_t>(top) * shownHeight_ + height_ - 1) / height_);
    int shownBottom = static_cast<int>(
        (static_cast<std::int64_t>(bottom + 1) * shownHeight_ + height_ - 1) / height_ - 1);
    gif_.beginImage(left, shownTop, right - left + 1, shownBottom - shownTop + 1);
    for (int shown = shownTop; shown <= shownBottom; ++shown) {
        const int y = screenRowOf(shown, height_, shownHeight_);
        gif_.putRow(pixels.data() + static_cast<std::size_t>(y) * width_ + left);
    }
}

void GifWriter::close() {
    closed_ = true;
    gif_.trailer();
}

} // namespace pendulum::lab
