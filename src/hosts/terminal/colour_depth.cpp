/*
 * Turns a palette index from 0 to 15 into the parameters of a terminal colour sequence, at a depth
 * picked by name or from what the terminal reports. At 24-bit depth the palette's own values are
 * written out; at 256 colours a nearest-match search supplies the index; at 16 the bits are
 * reordered and added to a base code. The functions keep no state, so they may be called in any
 * order.
 */
#include "hosts/terminal/colour_depth.hpp"

#include <climits>
#include <cstring>

#include "console/palette.hpp"

namespace pendulum::hosts::terminal {

namespace {

// The levels of the 6x6x6 colour cube of the 256-colour palette (colours 16..231), and
// the grey ramp 232..255 at 8, 18, ..., 238.
constexpr int cubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int greyFirst = 232;
constexpr int greySteps = 24;

int squared(int value) { return value * value; }

} // namespace

std::optional<ColourDepth> parseColourDepth(std::string_view name) {
    if (name == "16") return ColourDepth::ansi16;
    if (name == "256") return ColourDepth::indexed256;
    if (name == "truecolor") return ColourDepth::trueColour;
    return std::nullopt;
}

// COLORTERM outranks the terminfo count and must match whole and in lower case; "TrueColor" falls
// through to the count. The null test comes first because strcmp needs a string.
ColourDepth chooseColourDepth(const char* colorterm, int terminfoColours) {
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColourDepth::trueColour;
    if (terminfoColours >= 256) return ColourDepth::indexed256;
    return ColourDepth::ansi16;
}

// Swaps bits 0 and 2 and keeps bits 1 and 3: 12 (8 + 4) becomes 8 + 1 = 9. Bits above the low four
// are dropped.
int ansiColourOf(std::uint8_t pc) {
    const int bright = pc & 8;
    const int blue = (pc & 1) << 2;
    const int green = pc & 2;
    const int red = (pc & 4) >> 2;
    return bright | blue | green | red;
}

// Tries all 216 cube colours, then the greys, by squared distance. For 255, 85, 85 the nearest
// levels are 255, 95, 95, giving 16 + 36 * 5 + 6 * 1 + 1 = 203.
int indexedColourOf(std::uint8_t pc) {
    const console::Rgb colour = console::standardPalette()[pc & 15];
    int best = 16;
    int bestDistance = INT_MAX;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                const int distance = squared(colour.r - cubeLevels[r]) +
                                     squared(colour.g - cubeLevels[g]) +
                                     squared(colour.b - cubeLevels[b]);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = 16 + 36 * r + 6 * g + b;
                }
            }
    for (int step = 0; step < greySteps; ++step) {
        const int level = 8 + 10 * step;
        const int distance =
            squared(colour.r - level) + squared(colour.g - level) + squared(colour.b - level);
        // Strictly less, so on a tie the cube colour stays.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = greyFirst + step;
        }
    }
    return best;
}

std::string colourParameters(ColourDepth depth, std::uint8_t pc, Layer layer) {
    const bool ink = layer == Layer::ink;
    switch (depth) {
    case ColourDepth::trueColour: {
        const console::Rgb colour = console::standardPalette()[pc & 15];
        return std::string(ink ? "38;2;" : "48;2;") + std::to_string(colour.r) + ";" +
               std::to_string(colour.g) + ";" + std::to_string(colour.b);
    }
    case ColourDepth::indexed256:
        return std::string(ink ? "38;5;" : "48;5;") + std::to_string(indexedColourOf(pc));
    case ColourDepth::ansi16: break;
    }
    const int ansi = ansiColourOf(pc);
    // Codes for the bright half start at 90 or 100, so ANSI 9 as ink gives 90 + 1 = 91.
    const int base = ink ? (ansi < 8 ? 30 : 90) : (ansi < 8 ? 40 : 100);
    return std::to_string(base + (ansi & 7));
}

} // namespace pendulum::hosts::terminal
