#pragma once
// Bitmap fonts of code page 437 for the text cells: 8x8, 8x14 and 8x16 pixels.
#include <cstdint>

namespace pendulum::console {

// The glyph of `code` in the font of `cellHeight` (8, 14 or 16) rows: one byte per
// pixel row, most significant bit leftmost. Returns cellHeight bytes.
const std::uint8_t* glyph(int cellHeight, std::uint8_t code);

} // namespace pendulum::console
