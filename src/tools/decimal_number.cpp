#include "tools/decimal_number.hpp"

#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace pendulum::tools {

namespace detail {

std::from_chars_result readDecimalThroughStrtod(const char* first, const char* last,
                                                double& value) {
    // Find the end of the number first: strtod would also take blanks, a plus sign,
    // hexadecimal digits and the words inf and nan, none of which is a number here.
    const char* at = first;
    if (at != last && *at == '-') ++at;
    bool nonZeroDigit = false, digits = false;
    for (; at != last && isDigit(*at); ++at) {
        digits = true;
        nonZeroDigit = nonZeroDigit || *at != '0';
    }
    if (at != last && *at == '.') {
        ++at;
        for (; at != last && isDigit(*at); ++at) {
            digits = true;
            nonZeroDigit = nonZeroDigit || *at != '0';
        }
    }
    if (!digits) return {first, std::errc::invalid_argument};
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent != last && isDigit(*exponent)) {
            while (exponent != last && isDigit(*exponent)) ++exponent;
            at = exponent;
        }
    }
    // strtod reads a terminated text in the "C" locale, which every program starts in.
    const std::string number(first, at);
    const double read = std::strtod(number.c_str(), nullptr);
    if (std::isinf(read) || (read == 0.0 && nonZeroDigit))
        return {at, std::errc::result_out_of_range};
    value = read;
    return {at, std::errc{}};
}

} // namespace detail

std::from_chars_result readDecimal(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value);
#else
    return detail::readDecimalThroughStrtod(first, last, value);
#endif
}

} // namespace pendulum::tools
