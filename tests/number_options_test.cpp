// The lab's numeric options: decimal only, a value out of range refused (never clamped),
// and the message says the range as a person writes it.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lab/number_options.hpp"

namespace {

using pendulum::lab::decimalCount;
using pendulum::lab::positiveDecimal;

// Shared by both tests, so a count's value is held as a double too.
struct Case {
    std::string given;
    std::optional<double> value; // nothing: refused
    std::string message;         // of a refusal
};

// Parses "--n <given>" with the option checked by `validator`; the value, or the message.
template <typename T>
std::pair<std::optional<T>, std::string> parsed(const std::string& given, const CLI::Validator& validator) {
    CLI::App app;
    T value{};
    // transform, unlike check, keeps the text a validator hands back, so the validator can change
    // what is converted to T.
    app.add_option("--n", value)->transform(validator);
    try {
        app.parse(std::vector<std::string>{given, "--n"}); // CLI11 takes them in reverse
    } catch (const CLI::ParseError& error) {
        // The text starts with the option's name, which is why the messages expected below begin
        // with "--n: ".
        return {std::nullopt, error.what()};
    }
    return {value, ""};
}

TEST(NumberOptions, ACountIsDecimalAndWithinItsRange) {
    // Leading zeros do not mean octal: "010" is ten. A sign, a prefix or an exponent is a fault of
    // form; digits past the limit are a fault of range, even when they would not fit in 64 bits.
    // The escape character must come back as visible text, so a message cannot drive the terminal.
    const std::vector<Case> cases = {
        {"10", 10, ""},
        {"010", 10, ""},
        {"0000", 0, ""},
        {"9223372036854775807", 9223372036854775807.0, ""},
        {"0x10", {}, "--n: \"0x10\" is not a whole number in decimal digits"},
        {"1e3", {}, "--n: \"1e3\" is not a whole number in decimal digits"},
        {"+5", {}, "--n: \"+5\" is not a whole number in decimal digits"},
        {"-5", {}, "--n: \"-5\" is not a whole number in decimal digits"},
        {"", {}, "--n: \"\" is not a whole number in decimal digits"},
        {"\x1b[2J", {}, "--n: \"\\x1b[2J\" is not a whole number in decimal digits"},
        {"9223372036854775808", {}, "--n: \"9223372036854775808\" is out of range: 0 to 9223372036854775807"},
        {"99999999999999999999", {}, "--n: \"99999999999999999999\" is out of range: 0 to 9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const auto [value, message] = parsed<std::int64_t>(c.given, decimalCount(0, INT64_MAX));
        if (c.value) {
            ASSERT_TRUE(value.has_value()) << message;
            // Both sides are rounded to double, so the largest count is compared as 2^63 on each
            // side.
            EXPECT_EQ(static_cast<double>(*value), *c.value);
        } else {
            EXPECT_FALSE(value.has_value());
            EXPECT_EQ(message, c.message);
        }
    }
    // Both ends belong to the range: 1024 is taken, 1025 and 0 are not. The message repeats the
    // text as typed, and "01024" shows that zeros in front do not count against the limit.
    EXPECT_EQ(parsed<int>("1025", decimalCount(1, 1024)).second, "--n: \"1025\" is out of range: 1 to 1024");
    EXPECT_EQ(parsed<int>("0", decimalCount(1, 1024)).second, "--n: \"0\" is out of range: 1 to 1024");
    EXPECT_EQ(parsed<int>("01024", decimalCount(1, 1024)).first, 1024);
}

TEST(NumberOptions, ARealIsDecimalFiniteAndAboveZero) {
    // There are three refusals: not decimal notation, too large for a double (1e999, where the
    // limit is about 1.8e308), and not above zero. "-1" is a well-formed real, so unlike a count
    // it is refused for its value and not its form.
    const std::vector<Case> cases = {
        {"20", 20, ""},
        {"0.5", 0.5, ""},
        {"010", 10, ""},
        {"2e1", 20, ""},
        {"1e300", 1e300, ""},
        {"0x10", {}, "--n: \"0x10\" is not a number in decimal notation"},
        {"inf", {}, "--n: \"inf\" is not a number in decimal notation"},
        {"nan", {}, "--n: \"nan\" is not a number in decimal notation"},
        {"1e999", {}, "--n: \"1e999\" is out of range"},
        {"0", {}, "--n: \"0\" is refused: it must be above 0"},
        {"-1", {}, "--n: \"-1\" is refused: it must be above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const auto [value, message] = parsed<double>(c.given, positiveDecimal());
        // A case with a value must be accepted first; the message is shown if it was not.
        if (c.value) {
            ASSERT_TRUE(value.has_value()) << message;
            EXPECT_EQ(*value, *c.value);
        } else {
            EXPECT_FALSE(value.has_value());
            EXPECT_EQ(message, c.message);
        }
    }
}

} // namespace
