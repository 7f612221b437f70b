// The adapter table, the row scaling of text layouts and the text form of video.dat.
#include "tools/video_settings.hpp"

#include <cmath>
#include <limits>

#include "base/errors.hpp"
#include "console/number_format.hpp"
#include "tools/decimal_number.hpp"

namespace pendulum::tools {

namespace {

// One adapter's screen mode, text grid and geometry.
struct AdapterMode {
    int mode;
    int textRows;
    ScreenGeometry geometry;
};

// Adapter codes 1 CGA, 2 EGA, 3 VGA, 4 Hercules. The scale factors are the singles
// nearest the decimals (2.4f, 1.2f and 1.74f lie slightly above them).
constexpr AdapterMode adapterModes[] = {
    {2, 25, {200.0f, 1.0f, 1.0f}},
    {9, 25, {350.0f, 1.75f, 1.0f}},
    {12, 30, {480.0f, 2.4f, 1.2f}},
    {3, 25, {348.0f, 1.74f, 1.0f}},
};
constexpr int textColumns = 80;
constexpr int herculesCode = 4;
constexpr std::uint8_t herculesBiosMode = 6; // the BIOS video-mode byte the Hercules driver expects

// The column where the second print zone begins: video.dat puts xScale there.
constexpr std::size_t printZoneWidth = 14;

bool isFieldEnd(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A field of the input list as a number: an optional sign, digits with at most one point,
// an optional exponent (E or D, optional sign, digits). Anything else is not a number and
// yields NaN, as does an empty field.
float fieldValue(std::string_view field) {
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::string number;
    std::size_t i = 0;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        if (field[i] == '-') number += '-';
        ++i;
    }
    bool mantissaDigits = false;
    bool point = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (isDigit(c)) {
            mantissaDigits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += c;
    }
    if (!mantissaDigits) return notANumber;
    if (i < field.size()) {
        const char e = field[i];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return notANumber;
        number += 'e';
        ++i;
        if (i < field.size() && (field[i] == '+' || field[i] == '-')) number += field[i++];
        bool exponentDigits = false;
        for (; i < field.size() && isDigit(field[i]); ++i) {
            number += field[i];
            exponentDigits = true;
        }
        if (!exponentDigits || i != field.size()) return notANumber;
    }
    // A number beyond the range of a double is no setting either.
    double value = 0;
    const auto [end, status] = readDecimal(number.data(), number.data() + number.size(), value);
    if (status != std::errc{} || end != number.data() + number.size()) return notANumber;
    return static_cast<float>(value);
}

} // namespace

int roundHalfEven(double x) {
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (std::isnan(x)) return 0;
    if (x <= lowest) return std::numeric_limits<int>::min();
    if (x >= highest) return std::numeric_limits<int>::max();
    const double below = std::floor(x);
    const double fraction = x - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
    return static_cast<int>(rounded);
}

int scaledRow(int k, const ScreenGeometry& geometry) {
    return roundHalfEven(static_cast<double>(k) * static_cast<double>(geometry.rowScale));
}

int adapterScreenMode(int adapterCode) {
    if (adapterCode < 1 || adapterCode > 4) return 0;
    return adapterModes[adapterCode - 1].mode;
}

void applyAdapter(console::Console& console, int adapterCode, ScreenGeometry& geometry) {
    if (adapterCode < 1 || adapterCode > 4) {
        throw base::NumberedError(base::error::caseElseExpected);
    }
    const AdapterMode& chosen = adapterModes[adapterCode - 1];
    if (adapterCode == herculesCode) console.storeBiosByte(herculesBiosMode);
    console.setMode(chosen.mode);
    console.setTextGrid(textColumns, chosen.textRows);
    geometry = chosen.geometry;
}

VideoSettingsText readVideoSettings(std::string_view text) {
    VideoSettingsText result;
    std::size_t position = 0;
    float values[2] = {0, 0};
    for (int field = 0; field < 2; ++field) {
        // Leading blanks and line ends are skipped.
        while (position < text.size() &&
               (text[position] == ' ' || text[position] == '\r' || text[position] == '\n')) {
            ++position;
        }
        if (position == text.size()) return result; // the text ends before this number
        const std::size_t start = position;
        while (position < text.size() && !isFieldEnd(text[position])) ++position;
        values[field] = fieldValue(text.substr(start, position - start));
        result.secondNumberEnd = position;
        // Blanks after a number and one comma separating it from the next belong to it.
        while (position < text.size() && text[position] == ' ') ++position;
        if (position < text.size() && text[position] == ',') ++position;
    }
    result.complete = true;
    result.settings = {values[0], values[1]};
    return result;
}

VideoSettings parseVideoFile(std::string_view text) {
    const VideoSettingsText read = readVideoSettings(text);
    if (!read.complete) throw base::NumberedError(base::error::inputPastEnd);
    return read.settings;
}

std::string formatVideoFile(const VideoSettings& settings) {
    std::string line = console::formatSingle(settings.adapter);
    line.append(printZoneWidth - line.size() % printZoneWidth, ' ');
    line += console::formatSingle(settings.xScale);
    line += "\r\n";
    return line;
}

} // namespace pendulum::tools
