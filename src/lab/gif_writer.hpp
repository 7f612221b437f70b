#pragma once
// An animated GIF of the console's screen.
//
// The GIF's colour table is the console's 16-colour palette, so every frame stores the
// screen's palette indices as they are. Frames after the first store only the rectangle
// that changed since the frame before and leave the rest in place. The picture is shown
// at 4:3: the rows of a screen lower than three quarters of its width are repeated
// (640x200 and 640x350 become 640x480, 720x348 becomes 720x540). The animation loops.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "console/screen_changes.hpp"
#include "lab/gif_encoder.hpp"

namespace pendulum::lab {

class GifWriter {
public:
    // Writes the GIF's header to `out` for screens of `width` x `height` pixels. Throws
    // std::runtime_error when the stream refuses it.
    GifWriter(std::FILE* out, int width, int height);
    ~GifWriter(); // finishes the file if close() was not called
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Adds the screen as the next frame, shown for `centiseconds`. The screen must keep
    // the size given at the start.
    void addFrame(const console::Screen& screen, int centiseconds);
    // Writes the trailer. Throws std::runtime_error when the stream refuses it.
    void close();

    int shownHeight() const { return shownHeight_; }
    int frames() const { return frames_; }

private:
    void putRows(const std::vector<std::uint8_t>& pixels, int left, int top, int right,
                 int bottom);

    GifEncoder gif_;
    bool closed_ = false;
    int width_, height_, shownHeight_;
    console::ScreenChanges changes_;     // what the screen drew since the last frame
    std::vector<std::uint8_t> previous_; // the pixels of the last frame (none before the first)
    int frames_ = 0;
};

// The height at which a screen of `width` x `height` is shown at 4:3.
int shownHeightOf(int width, int height);
// The screen row shown on row `shownRow` of the 4:3 picture.
int screenRowOf(int shownRow, int height, int shownHeight);

} // namespace pendulum::lab
