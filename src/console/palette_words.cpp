/*
 * Turns palette indices into pixel words through two tables that the constructor fills once. A box
 * is converted row by row, two pixels per look-up, and an odd last pixel takes the single-colour
 * table.
 */
#include "console/palette_words.hpp"

#include <cstring>

#include "base/assertion.hpp"

#include "console/screen.hpp"

namespace pendulum::console {

PaletteWords::PaletteWords(std::uint32_t (*word)(const Rgb& colour)) {
    const auto& palette = standardPalette();
    for (std::size_t i = 0; i < colours_.size(); ++i) colours_[i] = word(palette[i]);
    for (std::size_t first = 0; first < 16; ++first)
        for (std::size_t second = 0; second < 16; ++second) {
            std::uint32_t both[2] = {colours_[first], colours_[second]};
            // The left pixel's index fills the low four bits: colours 1 and 2 go to entry 1 | 2 <<
            // 4 = 33. Copying bytes keeps the left word first in memory on either byte order.
            std::memcpy(&pairs_[first | second << 4], both, sizeof both);
        }
}

void PaletteWords::convert(const std::uint8_t* in, std::uint32_t* out, std::size_t count) const {
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const std::uint64_t both = pairs_[(in[i] & 0x0F) | (in[i + 1] & 0x0F) << 4];
        std::memcpy(out + i, &both, sizeof both);
    }
    if (i < count) out[i] = colours_[in[i] & 0x0F];
}

void PaletteWords::convertBox(const Screen& screen, const PixelBox& box, std::uint32_t* rows,
                              std::ptrdiff_t pitchBytes) const {
    PENDULUM_ASSERT(!box.empty() && box.left >= 0 && box.top >= 0 &&
                    box.right < screen.width() && box.bottom < screen.height());
    const std::uint8_t* pixels = screen.pixels().data();
    const std::size_t width = std::size_t(screen.width());
    for (int y = box.top; y <= box.bottom; ++y) {
        // The pitch counts bytes, so the step is made on a byte pointer; being signed, it may also
        // run upwards.
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(rows) +
                                                     std::ptrdiff_t(y - box.top) * pitchBytes);
        convert(pixels + std::size_t(y) * width + std::size_t(box.left), out,
                std::size_t(box.width()));
    }
}

} // namespace pendulum::console
