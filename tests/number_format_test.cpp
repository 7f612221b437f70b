// The console's number formats: plain print of integers and singles, and the ####.## picture.
#include "console/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using pendulum::console::formatInteger;
using pendulum::console::formatPicture;
using pendulum::console::formatSingle;
using pendulum::console::singleDigits;

// 0.02 / 128 = 0.00015625. Halving is exact in binary here, so the result carries no rounding
// beyond that of 0.02f itself.
float stepSizeHalvedSevenTimes() {
    float step = 0.02f;
    for (int i = 0; i < 7; ++i) step = step / 2;
    return step;
}

// Each sum is rounded to single again, so the result need not be the single nearest 2.85. Printing
// seven digits has to hide that.
float calibrationFactorAfterThreePlus() {
    float factor = 2.7f;
    for (int i = 0; i < 3; ++i) factor = factor + 0.05f;
    return factor;
}

// `printed` is the full text, with the sign position in front and the blank behind.
struct SingleCase {
    float value;
    const char* printed;
};

// In the notes below, p is the place of the decimal point counted from the first digit and n the
// number of digits left once trailing zeros are dropped. Plain form needs p of at most 7 and p - n
// of at least -7, which means no more than seven decimals. 0.00015625 has p = -3 and n = 5, so -8,
// and takes an exponent although it has few digits.
TEST(FormatSingle, RoundsToSevenDigitsAndChoosesPlainOrExponentForm) {
    const SingleCase cases[] = {
        {0.02f, " .02 "},
        {7.01f, " 7.01 "},
        {7.0f, " 7 "},
        {0.5f, " .5 "},
        {-0.5f, "-.5 "},
        {-3.0f, "-3 "},
        {0.0f, " 0 "},
        {-0.0f, " 0 "},
        {2.7f, " 2.7 "},
        {calibrationFactorAfterThreePlus(), " 2.85 "},
        {100.0f, " 100 "},
        {1234567.0f, " 1234567 "},              // p = 7: still plain
        {1e7f, " 1E+07 "},                      // p = 8
        {12345678.0f, " 1.234568E+07 "},
        {-16777216.0f, "-1.677722E+07 "},
        {std::numeric_limits<float>::max(), " 3.402823E+38 "},
        {0.1234567f, " .1234567 "},             // p - n = -7: plain
        {0.01234567f, " 1.234567E-02 "},        // p - n = -8
        {1e-7f, " .0000001 "},                  // p - n = -7
        {1e-8f, " 1E-08 "},
        {1.5e-8f, " 1.5E-08 "},
        {stepSizeHalvedSevenTimes(), " 1.5625E-04 "},
        {std::nextafter(2.0f, 0.0f), " 2 "},    // rounding carries into a new leading digit
        {9999999.0f, " 9999999 "},
        {3.0f, " 3 "},
    };
    for (const SingleCase& c : cases) EXPECT_EQ(formatSingle(c.value), c.printed) << c.value;
}

// The caller has to add the sign itself: -7.01 gives the same digits as 7.01. The sign of an
// exponent belongs to the digits and stays.
TEST(FormatSingle, DigitsLeaveOutSignPositionAndTrailingBlank) {
    EXPECT_EQ(singleDigits(0.02f), ".02");
    EXPECT_EQ(singleDigits(stepSizeHalvedSevenTimes()), "1.5625E-04");
    EXPECT_EQ(singleDigits(-7.01f), "7.01");
}

// A NaN is not below 0 in any comparison, so telling the last two cases apart takes the sign bit,
// which the minus flips.
TEST(FormatSingle, NonFiniteValuesPrintWithoutFailing) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        const char* printed;
    } cases[] = {
        {infinity, " Inf "},
        {-infinity, "-Inf "},
        {notANumber, " NaN "},
        {-notANumber, "-NaN "},
    };
    // The expected text labels a failure, since it names the case better than a NaN would.
    for (const auto& c : cases) EXPECT_EQ(formatSingle(c.value), c.printed) << c.printed;
}

// A number that is not negative gets a blank where the minus would stand. The last two cases are
// the ends of the 32-bit range.
TEST(FormatInteger, PrintsSignPositionDigitsAndTrailingBlank) {
    const struct {
        std::int64_t value;
        const char* printed;
    } cases[] = {
        {123, " 123 "},
        {-5, "-5 "},
        {0, " 0 "},
        {2147483647, " 2147483647 "},
        {-2147483648LL, "-2147483648 "},
    };
    for (const auto& c : cases) EXPECT_EQ(formatInteger(c.value), c.printed) << c.value;
}

// Four places, the point and two decimals. A minus takes one of the four, so -999.99 just fits.
// Unlike the plain print, 0.5 keeps its leading zero. 2.675001 is used because the double nearest
// 2.675 lies slightly below it and would round to 2.67.
TEST(FormatPicture, RightAlignsInSevenPositionsWithTwoDecimals) {
    const struct {
        double value;
        const char* printed;
    } cases[] = {
        {1.5, "   1.50"},
        {0.5, "   0.50"},
        {-0.5, "  -0.50"},
        {0.0, "   0.00"},
        {3.14159, "   3.14"},
        {2.675001, "   2.68"},
        {1234.567, "1234.57"},
        {-999.99, "-999.99"},
        {9999.99, "9999.99"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatPicture(c.value), c.printed) << c.value;
}

TEST(FormatPicture, ValueTooWideIsPrintedWholeAfterPercentSign) {
    const struct {
        double value;
        const char* printed;
    } cases[] = {
        {12345.678, "%12345.68"},
        {-1234.567, "%-1234.57"},
        {9999.996, "%10000.00"}, // rounding makes it too wide
        {1e9, "%1000000000.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatPicture(c.value), c.printed) << c.value;
    // Values that are not finite take the percent sign as well, and are not padded, though their
    // text is shorter than seven characters.
    EXPECT_EQ(formatPicture(std::numeric_limits<double>::infinity()), "%Inf");
    EXPECT_EQ(formatPicture(-std::numeric_limits<double>::infinity()), "%-Inf");
    EXPECT_EQ(formatPicture(std::numeric_limits<double>::quiet_NaN()), "%NaN");
}

} // namespace
