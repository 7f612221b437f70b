#pragma once
// What changed on a screen since its consumer last looked. Each consumer of frames (the
// window, the page, the GIF writer) keeps one of its own, so none takes changes from
// another and the screen it is handed stays untouched.
#include <cstdint>

#include "console/screen.hpp"

namespace pendulum::console {

class ScreenChanges {
public:
    // The smallest box holding every pixel of `screen` changed since the last call, and
    // from now on that call is this one. The whole screen at the first call and whenever
    // the screen is another one than at the last call; empty when nothing changed.
    PixelBox take(const Screen& screen) {
        const PixelBox box = screen_ == &screen ? screen.changedBoxSince(seen_)
                                                : PixelBox{0, 0, screen.width() - 1, screen.height() - 1};
        screen_ = &screen;
        seen_ = screen.version();
        return box;
    }

private:
    const Screen* screen_ = nullptr;
    std::uint64_t seen_ = 0;
};

} // namespace pendulum::console
