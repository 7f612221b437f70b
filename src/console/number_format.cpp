#include "console/number_format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pendulum::console {
namespace {

constexpr int significantDigits = 7;

// `value` with `decimals` decimals, as printf rounds it: correctly, from the exact value.
std::string fixed(double value, int decimals) {
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

} // namespace

// The texts here are built by appending: g++ 12 at -O3 warns, falsely, that a literal put
// in front of a std::string may overlap it (-Wrestrict).

std::string formatInteger(std::int64_t value) {
    std::string text = value < 0 ? "" : " ";
    text += std::to_string(value);
    text += ' ';
    return text;
}

std::string singleDigits(float value) {
    if (std::isnan(value)) return "NaN";
    const double magnitude = std::fabs(static_cast<double>(value));
    if (std::isinf(magnitude)) return "Inf";
    if (magnitude == 0) return "0";

    // d1.d2...d7e±x: the float's exact value rounded to 7 significant digits.
    char scientific[32];
    std::snprintf(scientific, sizeof scientific, "%.*e", significantDigits - 1, magnitude);
    std::string digits;
    const char* c = scientific;
    for (; *c != 'e'; ++c)
        if (*c != '.') digits += *c;
    const int exponent = std::atoi(c + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // The value is 0.d1...dn x 10^p.
    const int n = static_cast<int>(digits.size());
    const int p = exponent + 1;
    if (p > significantDigits || p - n < -significantDigits) {
        std::string text = digits.substr(0, 1);
        if (n > 1) text.append(".").append(digits, 1);
        const int shown = p - 1;
        text += shown < 0 ? "E-" : "E+";
        const std::string power = std::to_string(std::abs(shown));
        if (power.size() < 2) text += '0';
        text += power;
        return text;
    }
    if (p <= 0) {
        std::string text = ".";
        text.append(static_cast<std::size_t>(-p), '0');
        text += digits;
        return text;
    }
    if (p >= n) return digits + std::string(static_cast<std::size_t>(p - n), '0');
    return digits.substr(0, static_cast<std::size_t>(p)) + "." + digits.substr(static_cast<std::size_t>(p));
}

std::string formatSingle(float value) {
    std::string text = std::signbit(value) && value != 0 ? "-" : " ";
    text += singleDigits(value);
    text += ' ';
    return text;
}

std::string formatPicture(double value) {
    constexpr std::size_t positions = 7; // "####.##"
    constexpr int decimals = 2;
    if (!std::isfinite(value)) {
        // Too wide for any picture.
        return std::string("%") + (std::isnan(value) ? "NaN" : value < 0 ? "-Inf" : "Inf");
    }
    const std::string text = fixed(value, decimals);
    if (text.size() > positions) return "%" + text;
    return std::string(positions - text.size(), ' ') + text;
}

} // namespace pendulum::console
