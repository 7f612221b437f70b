#pragma once
// The display adapter, the screen geometry that follows from it, and `video.dat`, the
// file that remembers the adapter and the horizontal scale factor between runs.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/console.hpp"

namespace pendulum::tools {

// The content of video.dat.
struct VideoSettings {
    float adapter = 0;  // 1 CGA, 2 EGA, 3 VGA, 4 Hercules
    float xScale = 0;   // divisor of every logical window's horizontal extent
};

// Geometry of the adapter's screen mode.
struct ScreenGeometry {
    float pixelHeight = 0;   // screen height in pixels
    float verticalScale = 0; // pixelHeight / 200
    float rowScale = 1;      // text rows / 25
};

inline constexpr const char* videoFileName = "video.dat";

// x rounded to the nearest integer, halves to even.
int roundHalfEven(double x);

// The row of a 25-row layout's row k in the current mode: roundHalfEven(k x rowScale).
int scaledRow(int k, const ScreenGeometry& geometry);

// The status line: the bottom row of the 25-row layout, its messages from column 13.
inline constexpr int statusLayoutRow = 25;
inline constexpr int statusColumn = 13;
inline int statusRow(const ScreenGeometry& geometry) { return scaledRow(statusLayoutRow, geometry); }

// The logical window of the calibration and parameter screens: x from -400 / xScale to
// 400 / xScale, y from -100 to 100.
inline constexpr double dialogueHalfWidth = 400;
inline constexpr double dialogueHalfHeight = 100;

// The geometry of a screen mode: its pixel height, that height / 200 and its text rows /
// 25, each a single (1.74, 2.4 and 1.2 are the singles nearest those decimals).
ScreenGeometry geometryOf(const console::ModeInfo& mode);

// Sets the screen mode and text grid of the adapter with that video.dat code
// (console/adapter.hpp) and fills the geometry. For Hercules it first stores 6 in the BIOS
// video-mode byte. NumberedError 39 for a code outside 1..4; NumberedError 5 when the
// console refuses the mode.
void applyAdapter(console::Console& console, int adapterCode, ScreenGeometry& geometry);

// The two numbers read from the text of video.dat, and how far the reading got.
struct VideoSettingsText {
    bool complete = false;           // false when the text ends before the second number
    VideoSettings settings;          // a field that is not a number reads as NaN
    std::size_t secondNumberEnd = 0; // offset just past the characters of the last number read
};

// Reads the two numbers of video.dat as the text arrives, piece by piece, however it is
// cut: any number of blanks and line ends may stand before and between them, and no more
// than one field is kept. A field longer than `longestField` characters is no number, and
// the reading ends there: nothing after it can make the file a usable one.
class VideoSettingsReader {
public:
    static constexpr std::size_t longestField = 4096;

    // Takes the next piece of the text; returns how many of its characters were read,
    // which is all of them until the reading is done.
    std::size_t take(std::string_view piece);
    // Whether the second number has ended (or a field was too long): the rest of the
    // text is not needed.
    bool done() const { return field_ == 2; }
    // What was read, once the text has ended or the reading is done.
    VideoSettingsText result() const;

private:
    void endField(std::size_t end);

    enum class Place { beforeField, inField, afterField };
    Place place_ = Place::beforeField;
    int field_ = 0;              // the field being read: 0 the adapter, 1 the factor, 2 none
    std::string text_;           // the characters of the field being read
    float values_[2] = {0, 0};
    std::size_t offset_ = 0;     // of the next character in the whole text
    std::size_t secondNumberEnd_ = 0;
};

// Reads the two numbers like parseVideoFile, but reports a text that ends too early
// instead of raising error 62.
VideoSettingsText readVideoSettings(std::string_view text);

// Reads the two numbers of video.dat in input-list form: leading blanks and line ends are
// skipped, a number ends at a blank, a comma or a line end; anything after the second
// number is ignored. NumberedError 62 when the text ends before the second number. A field
// that is not a decimal number (optional sign, digits with at most one point, optional
// exponent E or D) reads as NaN.
VideoSettings parseVideoFile(std::string_view text);

// The one line video.dat holds: adapter and xScale in the console number format, the
// second starting at column 15, then CR LF.
std::string formatVideoFile(const VideoSettings& settings);

} // namespace pendulum::tools
