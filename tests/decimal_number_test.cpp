// Decimal numbers read into doubles: the reading through strtod, which builds whose standard
// library lacks the floating-point from_chars use, agrees with the standard library's.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "core/bit_cast.hpp"
#include "tools/decimal_number.hpp"

using pendulum::tools::detail::readDecimalThroughStrtod;

namespace {

struct Reading {
    std::uint64_t bits;
    std::errc status;
    std::ptrdiff_t used;
};

// What the standard library reads, and what the strtod reading reads; `value` starts
// from the same marker in both, so a value left unchanged shows too.
Reading standardReading(const std::string& text) {
    double value = -7.5;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return {pendulum::core::bitCast<std::uint64_t>(value), result.ec, result.ptr - text.data()};
}
Reading strtodReading(const std::string& text) {
    double value = -7.5;
    const auto result = readDecimalThroughStrtod(text.data(), text.data() + text.size(), value);
    return {pendulum::core::bitCast<std::uint64_t>(value), result.ec, result.ptr - text.data()};
}

void expectSameReading(const std::string& text) {
    const Reading expected = standardReading(text), actual = strtodReading(text);
    EXPECT_EQ(actual.bits, expected.bits) << '"' << text << '"';
    EXPECT_EQ(actual.status, expected.status) << '"' << text << '"';
    EXPECT_EQ(actual.used, expected.used) << '"' << text << '"';
}

} // namespace

TEST(DecimalNumber, StrtodReadingAgreesOnEdgeCases) {
    for (const char* text :
         {"0", "-0", "7", "-7.01", "7.01", ".5", "-.5", "5.", "0.02", "1e3", "1E-3", "2.5e+2",
          // what follows the number is left
          "5e", "5e+", "5e-x", "1-2", "3.4.5", "0x1p3", "12,5", "7 ", "1d5",
          // no number
          "", "-", ".", "-.", "--5", "+5", " 5", "e5", "x",
          // the ends of the range
          "1e308", "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e400",
          "2.2250738585072014e-308", "1e-320", "4.9e-324", "2.5e-324", "2.4e-324", "1e-400",
          "0e999999", "0.000e-999999", "1e-999999", "1e99999999999999999999",
          // more digits than a double holds, halfway cases
          "9007199254740993", "9007199254740992.5000000000000000000001",
          "0.1000000000000000055511151231257827021181583404541015625",
          "00000000000000000000000000001e-300", "123456789012345678901234567890e-20"})
        expectSameReading(text);
}

TEST(DecimalNumber, StrtodReadingAgreesOnRandomNumbers) {
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<std::uint64_t> anyBits;
    std::uniform_int_distribution<int> digitCount(1, 25), exponent(-330, 330), digit(0, 9);
    char text[64];
    for (int i = 0; i < 20000; ++i) {
        // Every double printed in full, and printed short so that it rounds.
        const double value = pendulum::core::bitCast<double>(anyBits(random));
        if (value != value || value - value != 0) continue;
        std::snprintf(text, sizeof text, "%.17g", value);
        expectSameReading(text);
        std::snprintf(text, sizeof text, "%.6e", value);
        expectSameReading(text);
        // Random digit strings with a point and an exponent.
        std::string digits = i % 2 ? "-" : "";
        const int count = digitCount(random);
        for (int d = 0; d < count; ++d) {
            if (d == count / 2) digits += '.';
            digits += static_cast<char>('0' + digit(random));
        }
        digits += 'e';
        digits += std::to_string(exponent(random));
        expectSameReading(digits);
    }
}

TEST(DecimalNumber, TheBuildsReadingGivesTheStandardValue) {
    double value = 0;
    const std::string text = "7.01";
    const auto result = pendulum::tools::readDecimal(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ec, std::errc{});
    EXPECT_EQ(value, 7.01);
}
