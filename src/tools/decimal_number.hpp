#pragma once
// Decimal numbers read from text into a double, correctly rounded.
//
// The reading is that of std::from_chars for a double in its general format, restricted to
// decimal numbers: an optional minus sign, digits with at most one point (at least one
// digit), and an optional exponent (e or E, an optional sign, digits). It reads the longest
// such beginning of the text. Some standard libraries that build the program lack the
// floating-point std::from_chars; there the same reading is made through strtod.
#include <charconv>

namespace pendulum::tools {

// Whether a character (or a key's code) is a decimal digit, 0 to 9, whatever the locale.
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Reads a decimal number from the beginning of [first, last). On success `value` holds it
// and the result points past it. Without a number the result is {first,
// errc::invalid_argument}; a number whose magnitude rounds to infinity, or a non-zero one
// that rounds to zero, gives errc::result_out_of_range and points past it. In both failures
// `value` is left unchanged.
std::from_chars_result readDecimal(const char* first, const char* last, double& value);

namespace detail {
// The reading through strtod, on every build, so that it can be compared with the
// standard library's where that has one.
std::from_chars_result readDecimalThroughStrtod(const char* first, const char* last,
                                                double& value);
} // namespace detail

} // namespace pendulum::tools
