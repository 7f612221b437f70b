#pragma once
// The checks of the lab's numeric options, on the text as typed: numbers are decimal
// ("010" is ten; "0x10", "inf" and "nan" are no numbers), and a value out of its range is
// refused, never clamped, with the range in the message as a person writes it.
#include <CLI/CLI.hpp>

#include <cstdint>

namespace pendulum::lab {

// A count: decimal digits alone, from `low` to `high`. Put in front of CLI11's own
// conversion (->transform), which would read a leading 0 as octal.
CLI::Validator decimalCount(std::int64_t low, std::int64_t high);

// A real number above 0 in decimal notation (digits, a point, an exponent), finite.
CLI::Validator positiveDecimal();

} // namespace pendulum::lab
