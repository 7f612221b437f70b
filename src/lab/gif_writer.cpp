// The GIF writer: giflib's encoder fed the screen's palette indices row by row.
#include "lab/gif_writer.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "console/palette.hpp"
#include "console/screen.hpp"

namespace pendulum::lab {

namespace {

constexpr int paletteBits = 4; // 16 colours

int writeToStream(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(count), out));
}

[[noreturn]] void fail(const std::string& what, int error) {
    const char* reason = GifErrorString(error);
    throw std::runtime_error("cannot write the GIF (" + what + ": " +
                             (reason != nullptr ? reason : "unknown error") + ")");
}

void check(GifFileType* gif, int result, const char* what) {
    if (result == GIF_ERROR)
        fail(what, gif->Error);
}

} // namespace

int shownHeightOf(int width, int height) {
    return std::max(height, width * 3 / 4);
}

int screenRowOf(int shownRow, int height, int shownHeight) {
    return static_cast<int>(static_cast<std::int64_t>(shownRow) * height / shownHeight);
}

GifWriter::GifWriter(std::FILE* out, int width, int height)
    : width_(width), height_(height), shownHeight_(shownHeightOf(width, height)),
      previous_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      line_(static_cast<std::size_t>(width)) {
    int error = 0;
    gif_.reset(EGifOpen(out, writeToStream, &error));
    if (gif_ == nullptr)
        fail("open", error);
    GifFileType* const gif = gif_.get();
    EGifSetGifVersion(gif, true);

    GifColorType colours[1 << paletteBits];
    const auto& palette = console::standardPalette();
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    ColorMapObject* map = GifMakeMapObject(1 << paletteBits, colours);
    if (map == nullptr)
        fail("colour table", E_GIF_ERR_NOT_ENOUGH_MEM);
    const int described = EGifPutScreenDesc(gif, width_, shownHeight_, paletteBits, 0, map);
    GifFreeMapObject(map);
    check(gif, described, "screen");

    // Loop for ever: the application extension NETSCAPE2.0 with a loop count of 0.
    static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                              'P', 'E', '2', '.', '0'};
    static const GifByteType loopForever[] = {1, 0, 0};
    check(gif, EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "loop");
    check(gif, EGifPutExtensionBlock(gif, sizeof application, application), "loop");
    check(gif, EGifPutExtensionBlock(gif, sizeof loopForever, loopForever), "loop");
    check(gif, EGifPutExtensionTrailer(gif), "loop");
}

void GifWriter::Encoder::operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
}

GifWriter::~GifWriter() = default;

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

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT; // the next frame draws over this one
    control.UserInputFlag = false;
    control.DelayTime = std::clamp(centiseconds, 0, 65535);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    check(gif_.get(), EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension),
          "frame");
    putRows(pixels, left, top, right, bottom);
    for (int y = drawn.top; y <= drawn.bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width_;
        std::copy(pixels.begin() + std::ptrdiff_t(row + drawn.left),
                  pixels.begin() + std::ptrdiff_t(row + drawn.right + 1), previous_.begin() + std::ptrdiff_t(row + drawn.left));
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
    const int width = right - left + 1;
    check(gif_.get(),
          EGifPutImageDesc(gif_.get(), left, shownTop, width, shownBottom - shownTop + 1, false, nullptr),
          "frame");
    for (int shown = shownTop; shown <= shownBottom; ++shown) {
        const int y = screenRowOf(shown, height_, shownHeight_);
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width_ + left;
        std::copy(row, row + width, line_.begin());
        check(gif_.get(), EGifPutLine(gif_.get(), line_.data(), width), "frame");
    }
}

void GifWriter::close() {
    int error = 0;
    if (EGifCloseFile(gif_.release(), &error) == GIF_ERROR)
        fail("close", error);
}

} // namespace pendulum::lab
