// The colours of the PC's palette at each depth a terminal offers, and how the depth is
// found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hosts/terminal/colour_depth.hpp"

namespace {

using namespace pendulum::hosts::terminal;

TEST(ColourDepth, PcColoursAtEachDepth) {
    // PC: 1 blue, 2 green, 4 red; ANSI: 1 red, 2 green, 4 blue; 8 bright in both.
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ansiColourOf(std::uint8_t(pc)), ansi[pc]) << pc;

    // The fixed part of the 256-colour palette only, nearest by cube or grey ramp.
    const int indexed[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(indexedColourOf(std::uint8_t(pc)), indexed[pc]) << pc;

    EXPECT_EQ(colourParameters(ColourDepth::trueColour, 12, Layer::ink), "38;2;255;85;85");
    EXPECT_EQ(colourParameters(ColourDepth::trueColour, 6, Layer::paper), "48;2;170;85;0");
    EXPECT_EQ(colourParameters(ColourDepth::indexed256, 13, Layer::ink), "38;5;207");
    EXPECT_EQ(colourParameters(ColourDepth::ansi16, 1, Layer::ink), "34");
    EXPECT_EQ(colourParameters(ColourDepth::ansi16, 12, Layer::ink), "91");
    EXPECT_EQ(colourParameters(ColourDepth::ansi16, 0, Layer::paper), "40");
    EXPECT_EQ(colourParameters(ColourDepth::ansi16, 15, Layer::paper), "107");
}

TEST(ColourDepth, ChosenFromColortermThenTerminfo) {
    EXPECT_EQ(chooseColourDepth("truecolor", 8), ColourDepth::trueColour);
    EXPECT_EQ(chooseColourDepth("24bit", -1), ColourDepth::trueColour);
    EXPECT_EQ(chooseColourDepth("yes", 256), ColourDepth::indexed256);
    EXPECT_EQ(chooseColourDepth(nullptr, 88), ColourDepth::ansi16);
    EXPECT_EQ(chooseColourDepth(nullptr, -1), ColourDepth::ansi16);
    EXPECT_EQ(parseColourDepth("256"), ColourDepth::indexed256);
    EXPECT_EQ(parseColourDepth("24bit"), std::nullopt);

    // The terminfo database of the machine: xterm-256color has 256 colours, vt100 none.
    const char* saved = std::getenv("TERM");
    const std::string before = saved ? saved : "";
    setenv("TERM", "xterm-256color", 1);
    EXPECT_EQ(terminfoColours(), 256);
    setenv("TERM", "vt100", 1);
    EXPECT_LT(terminfoColours(), 8);
    setenv("TERM", "no-such-terminal-anywhere", 1);
    EXPECT_EQ(terminfoColours(), -1);
    if (saved) setenv("TERM", before.c_str(), 1); else unsetenv("TERM");
}

} // namespace
