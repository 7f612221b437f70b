#pragma once
// The field editors through which every typed answer is read. Each draws a field of
// filler characters (code 176) at the cursor, echoes accepted keys, ignores every other
// key silently, and on Enter returns the typed value or, when nothing was typed, the
// default, which it then shows. Ctrl+C ends the program. They never check ranges.
#include <cstdint>
#include <string>

#include "console/console.hpp"

namespace pendulum::tools {

inline constexpr char fieldFiller = '\xB0';

// A one-digit integer. Leaves the cursor after what it printed, on the same row.
std::int16_t inputDigit(console::Console& console, std::int16_t defaultValue);
// A real of up to eight characters: one leading minus, at most one point (at most the
// seventh character), digits. Leaves the cursor on the same row.
float inputReal(console::Console& console, float defaultValue);
// "Y" or "N" (or the default). Ends the line.
std::string inputYesNo(console::Console& console, const std::string& defaultValue);

// Converts the text of an inputReal field: digits, an optional leading minus, at most one
// point; a text without digits is 0. Converted in double, returned as the nearest single.
float convertFieldText(const std::string& text);

} // namespace pendulum::tools
