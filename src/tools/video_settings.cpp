// The adapter's mode and geometry, the row scaling of text layouts and the text form of
// video.dat.
#include "tools/video_settings.hpp"

#include <cmath>
#include <limits>

#include "base/errors.hpp"
#include "console/number_format.hpp"
#include "tools/decimal_number.hpp"

namespace pendulum::tools {

namespace {

constexpr int textColumns = 80;
// The layouts of every screen are designed for 25 text rows on 200 pixel rows.
constexpr double layoutRows = 25;
constexpr double layoutPixelHeight = 200;

// The column where the second print zone begins: video.dat puts xScale there.
constexpr std::size_t printZoneWidth = 14;

bool isFieldEnd(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }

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

ScreenGeometry geometryOf(const console::ModeInfo& mode) {
    return {static_cast<float>(mode.height), static_cast<float>(mode.height / layoutPixelHeight),
            static_cast<float>(mode.rows / layoutRows)};
}

void applyAdapter(console::Console& console, int adapterCode, ScreenGeometry& geometry) {
    const console::AdapterInfo* adapter = console::adapterOfCode(adapterCode);
    if (!adapter) throw base::NumberedError(base::error::caseElseExpected);
    if (adapter->biosVideoMode) console.storeBiosByte(*adapter->biosVideoMode);
    console.setMode(adapter->screenMode);
    const console::ModeInfo& mode = console.screen().mode();
    console.setTextGrid(textColumns, mode.rows);
    geometry = geometryOf(mode);
}

// The input-list form: leading blanks and line ends are skipped, a field ends at a blank,
// a comma or a line end, and the blanks after a number and one comma separating it from
// the next belong to it.
std::size_t VideoSettingsReader::take(std::string_view piece) {
    std::size_t used = 0;
    while (used < piece.size() && !done()) {
        const char c = piece[used];
        switch (place_) {
        case Place::beforeField:
            if (c == ' ' || c == '\r' || c == '\n') break;
            place_ = Place::inField;
            continue; // the character starts the field
        case Place::inField:
            if (isFieldEnd(c)) {
                endField(offset_);
                continue; // the character follows the number
            }
            if (text_.size() == longestField) {
                values_[field_] = std::numeric_limits<float>::quiet_NaN();
                if (field_ == 0) values_[1] = values_[0];
                field_ = 2;
                break;
            }
            text_ += c;
            break;
        case Place::afterField:
            if (c == ' ') break;
            place_ = Place::beforeField;
            if (c == ',') break;
            continue; // the character begins what comes next
        }
        ++used;
        ++offset_;
    }
    return used;
}

void VideoSettingsReader::endField(std::size_t end) {
    values_[field_] = fieldValue(text_);
    text_.clear();
    secondNumberEnd_ = end;
    ++field_;
    place_ = Place::afterField;
}

VideoSettingsText VideoSettingsReader::result() const {
    VideoSettingsText result;
    result.secondNumberEnd = secondNumberEnd_;
    // A text that ends inside the second number ends that number.
    const bool complete = done() || (field_ == 1 && place_ == Place::inField);
    if (!complete) return result;
    result.complete = true;
    result.settings = {values_[0], done() ? values_[1] : fieldValue(text_)};
    if (!done()) result.secondNumberEnd = offset_;
    return result;
}

VideoSettingsText readVideoSettings(std::string_view text) {
    VideoSettingsReader reader;
    reader.take(text);
    return reader.result();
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
