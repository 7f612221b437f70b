#pragma once
// How many colours the terminal shows, and how the 16 colours of the PC's palette are
// asked of it at each depth.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pendulum::hosts::terminal {

enum class ColourDepth {
    ansi16,     // the 16 ANSI colours, which the user's theme may have changed
    indexed256, // the 256-colour palette, used in its fixed range 16..255 only
    trueColour, // 24-bit colour, exactly the PC's palette
};

// "16", "256" or "truecolor" (the names of --colors); nothing for another name.
std::optional<ColourDepth> parseColourDepth(std::string_view name);

// The depth a terminal offers: 24-bit when COLORTERM says "truecolor" or "24bit", else
// 256 when its terminfo entry has at least 256 colours, else 16. `colorterm` may be null;
// `terminfoColours` is negative when unknown.
ColourDepth chooseColourDepth(const char* colorterm, int terminfoColours);

// The colours of the terminfo entry that TERM names; -1 when there is none.
int terminfoColours();

// The ANSI colour (0..15) that shows PC colour `pc`: the PC counts blue as 1 and red as
// 4, ANSI the other way round; 8 is the bright bit in both.
int ansiColourOf(std::uint8_t pc);

// The colour of the fixed range 16..255 of the 256-colour palette nearest to PC colour
// `pc` (the 6x6x6 cube and the grey ramp).
int indexedColourOf(std::uint8_t pc);

enum class Layer { ink, paper };

// The parameters of a select-graphic-rendition sequence that make PC colour `pc` the ink
// or the paper: "38;2;255;85;85", "48;5;203", "91", ...
std::string colourParameters(ColourDepth depth, std::uint8_t pc, Layer layer);

} // namespace pendulum::hosts::terminal
