// What the environment says of the terminal: the locale's character set, the block glyphs
// of the terminal's type, and whether it can place its cursor at all.
#include <gtest/gtest.h>

#include "hosts/terminal/terminal_type.hpp"

namespace {

using namespace pendulum::hosts::terminal;

TEST(TerminalType, TheLocalesCharacterSetChoosesUtf8OrAscii) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        Charset charset;
    };
    const Case cases[] = {
        {nullptr, nullptr, "C.UTF-8", Charset::utf8},
        {nullptr, nullptr, "en_GB.utf8", Charset::utf8},
        {nullptr, nullptr, "de_DE.UTF-8@euro", Charset::utf8},
        {nullptr, nullptr, "C", Charset::ascii},
        {nullptr, nullptr, "POSIX", Charset::ascii},
        {nullptr, nullptr, "en_US.ISO-8859-1", Charset::ascii},
        {nullptr, nullptr, "UTF-8", Charset::ascii}, // a name without a character set
        {nullptr, nullptr, nullptr, Charset::ascii},
        {"C", nullptr, "C.UTF-8", Charset::ascii},          // LC_ALL first
        {"", "fr_FR.UTF-8", "C", Charset::utf8},            // an empty one does not count
        {nullptr, "C", "C.UTF-8", Charset::ascii},          // then LC_CTYPE
    };
    for (const Case& c : cases)
        EXPECT_EQ(charsetOfLocale(c.lcAll, c.lcCtype, c.lang), c.charset)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(TerminalType, TheLinuxConsoleGetsHalfBlocksAndADumbTerminalIsRefused) {
    EXPECT_EQ(glyphSetOfTerminal("linux"), GlyphSet::half);
    EXPECT_EQ(glyphSetOfTerminal("xterm-256color"), GlyphSet::quadrant);
    EXPECT_EQ(glyphSetOfTerminal(nullptr), GlyphSet::quadrant);

    EXPECT_TRUE(cannotAddressCursor("dumb"));
    EXPECT_FALSE(cannotAddressCursor("xterm"));
    EXPECT_FALSE(cannotAddressCursor("linux"));
    EXPECT_FALSE(cannotAddressCursor("no-such-terminal-anywhere")) << "unknown: the program tries";
    EXPECT_EQ(terminfoCursorAddressing("dumb"), 0);
    EXPECT_EQ(terminfoCursorAddressing("xterm"), 1);
    EXPECT_EQ(terminfoCursorAddressing("no-such-terminal-anywhere"), -1);
}

} // namespace
