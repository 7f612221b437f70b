#pragma once
// What the environment says of the terminal, as terminal programs read it: the locale's
// character set (LC_ALL, then LC_CTYPE, then LANG, the first that is set and not empty)
// and the terminal's type (TERM and its terminfo entry).
#include "hosts/terminal/cell_renderer.hpp"

namespace pendulum::hosts::terminal {

// The characters a locale of that name shows: UTF-8 when its character set is UTF-8
// ("C.UTF-8", "de_DE.utf8"), ASCII otherwise ("C", "POSIX", "en_US.ISO-8859-1", none).
// Any argument may be null.
Charset charsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang);

// The block glyphs a terminal of type `term` has: half blocks on the Linux console, whose
// font lacks the quadrants; quadrants elsewhere. `term` may be null.
GlyphSet glyphSetOfTerminal(const char* term);

// Whether a terminal of type `term` cannot place its cursor, so a full-screen program
// cannot run in it: "dumb", or a terminfo entry without cursor addressing. False when
// terminfo does not know the type (the program then tries). `term` may be null.
bool cannotAddressCursor(const char* term);

// Whether the terminfo entry of `term` has cursor addressing: 1 yes, 0 no, -1 unknown.
int terminfoCursorAddressing(const char* term);

} // namespace pendulum::hosts::terminal
