#pragma once
// The console's number formats, in one place.
//
// Plain print: a sign position (a blank, or "-"), the digits, and one trailing blank.
// Integers are printed in full. Singles are rounded to 7 significant digits with trailing
// zeros dropped and no 0 before the point (.5, .02); written as 0.d1...dn x 10^p they take
// exponent form (d1, then "." and the other digits if any, "E", sign, at least two
// exponent digits for p - 1) when p > 7 or p - n < -7.
//
// Picture "####.##": seven positions, right-aligned, two decimals rounded; a value too
// wide for the picture is printed whole after "%".
#include <cstdint>
#include <string>

namespace pendulum::console {

std::string formatInteger(std::int64_t value);
std::string formatSingle(float value);
std::string formatPicture(double value);

// The digits of a single's magnitude, without sign position or trailing blank (".02",
// "1.5625E-04").
std::string singleDigits(float value);

} // namespace pendulum::console
