// The checks of the lab's numeric options.
#include "lab/number_options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "base/quoted.hpp"

namespace pendulum::lab {

namespace {

// Builds CLI11 validators that judge an option's text before it is converted: an empty result
// accepts it, any other is the message of refusal. Both parse with from_chars, which ignores the
// locale, and demand that it uses up the whole text. decimalCount also rewrites the text it
// accepts, while positiveDecimal leaves it alone.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

CLI::Validator decimalCount(std::int64_t low, std::int64_t high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
                return base::quoted(text) + " is not a whole number in decimal digits";
            // Leading zeros go, so that what CLI11 converts is the decimal number.
            const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
            // The cap at the last character keeps one digit when all are zeros: "007" becomes "7"
            // and "000" becomes "0".
            const std::string_view digits = std::string_view(text).substr(first);
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // A number too large for 64 bits leaves value at 0, so the error code must be tested
            // too, or a range that includes 0 would accept it.
            if (error != std::errc() || end != digits.data() + digits.size() || value < low || value > high)
                return base::quoted(text) + " is out of range: " + range;
            text = std::string(digits);
            return {};
        },
        "", "DECIMAL COUNT");
}

CLI::Validator positiveDecimal() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // from_chars would accept "inf" and "nan"; the character filter stops them first.
            const bool decimal = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
            });
            double value = 0;
            const auto [end, error] =
                decimal ? std::from_chars(text.data(), text.data() + text.size(), value)
                        : std::from_chars_result{text.data(), std::errc::invalid_argument};
            // Tested before the general error, so that "1e999" is reported as out of range and not
            // as malformed. "1.5.2" falls to the next test, because parsing stops at the second
            // point.
            if (error == std::errc::result_out_of_range)
                return base::quoted(text) + " is out of range";
            if (error != std::errc() || end != text.data() + text.size())
                return base::quoted(text) + " is not a number in decimal notation";
            if (!(value > 0) || !std::isfinite(value))
                return base::quoted(text) + " is refused: it must be above 0";
            return {};
        },
        "", "POSITIVE DECIMAL");
}

} // namespace pendulum::lab
