#pragma once
// The screen's palette indices as 32-bit pixel words of a true-colour format (a window's
// ARGB texture, a canvas's RGBA bytes): one table per format, shared by the hosts.
#include <array>
#include <cstddef>
#include <cstdint>

#include "console/palette.hpp"

namespace pendulum::console {

class Screen;
struct PixelBox;

class PaletteWords {
public:
    // `word` gives the pixel word of one colour of the standard palette.
    explicit PaletteWords(std::uint32_t (*word)(const Rgb& colour));

    // The word of palette index `index` (its low four bits).
    std::uint32_t operator[](std::uint8_t index) const { return colours_[index & 0x0F]; }

    // Converts `count` indices at `in` to words at `out`.
    void convert(const std::uint8_t* in, std::uint32_t* out, std::size_t count) const;

    // Converts the pixels of `box` (not empty, inside the screen) into rows of words: the
    // first at `rows`, each next one `pitchBytes` further on.
    void convertBox(const Screen& screen, const PixelBox& box, std::uint32_t* rows,
                    std::ptrdiff_t pitchBytes) const;

private:
    std::array<std::uint32_t, 16> colours_{};
    // Every pair of neighbouring colours as one 8-byte store, so the frame's largest loop
    // does one look-up and one store per two pixels.
    std::array<std::uint64_t, 256> pairs_{};
};

} // namespace pendulum::console
