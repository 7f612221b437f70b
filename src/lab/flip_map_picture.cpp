// Pictures of the flip-time map: the framed plot through PLplot, the bare cells through
// libpng, both with one colour scale.
#include "lab/flip_map_picture.hpp"

#include <plplot/plplot.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "lab/flip_map_files.hpp"

namespace pendulum::lab {

namespace {

// The scale from the shortest flip to the longest: dark violet, blue, teal, green, yellow,
// in equal steps, blended in RGB between them.
constexpr int scalePoints = 5;
constexpr double scalePosition[scalePoints] = {0, 0.25, 0.5, 0.75, 1};
constexpr int scaleRed[scalePoints] = {68, 59, 33, 94, 253};
constexpr int scaleGreen[scalePoints] = {1, 82, 145, 201, 231};
constexpr int scaleBlue[scalePoints] = {84, 139, 140, 98, 37};

constexpr const char* pngDevice = "pngcairo";
constexpr const char* pageSize = "1000x860";
// More cells than this across or up are drawn by every n-th one: the page has fewer pixels.
constexpr int mostDrawnCells = 1024;

enum Colour : PLINT { background, ink, never, colourCount };
constexpr PLINT red[colourCount] = {255, 0, 0};
constexpr PLINT green[colourCount] = {255, 0, 0};
constexpr PLINT blue[colourCount] = {255, 0, 0};

// "0.5", "9.8", "0.001": up to six significant digits, no trailing zeros.
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The scale is logarithmic, from a hundredth of the time to the whole: most rods that
// flip do so early, and the late flips are the fine structure.
constexpr double scaleDecades = 2;

// log10 of a flip time on the scale, from log10(time) - scaleDecades to log10(time).
double scaleValue(double seconds, double time) {
    return std::log10(std::clamp(seconds, time * std::pow(10.0, -scaleDecades), time));
}

} // namespace

std::array<std::uint8_t, 3> flipTimeColour(float seconds, double time) {
    if (std::isinf(seconds))
        return {0, 0, 0};
    const double f = 1 - (std::log10(time) - scaleValue(seconds, time)) / scaleDecades;
    int segment = 0;
    while (segment < scalePoints - 2 && f > scalePosition[segment + 1])
        ++segment;
    const double along = (f - scalePosition[segment]) /
                         (scalePosition[segment + 1] - scalePosition[segment]);
    const auto blend = [&](const int (&channel)[scalePoints]) {
        return static_cast<std::uint8_t>(std::lround(
            channel[segment] + along * (channel[segment + 1] - channel[segment])));
    };
    return {blend(scaleRed), blend(scaleGreen), blend(scaleBlue)};
}

void writeMapPicture(std::FILE* out, const ensemble::MapGrid& grid,
                     const ensemble::FlipTimes& times) {
    // Every n-th cell when there are more than the page shows; +infinity drawn as nothing
    // over the black ground (above the scale's top, which plimage leaves out).
    const double top = std::log10(grid.time), bottom = top - scaleDecades;
    const int across = std::min(grid.width, mostDrawnCells);
    const int up = std::min(grid.height, mostDrawnCells);
    std::vector<PLFLT> cells(static_cast<std::size_t>(across) * static_cast<std::size_t>(up));
    std::vector<PLFLT*> columns(static_cast<std::size_t>(across));
    for (int i = 0; i < across; ++i) {
        columns[static_cast<std::size_t>(i)] = cells.data() + static_cast<std::size_t>(i) * up;
        const long long column = static_cast<long long>(i) * grid.width / across;
        for (int j = 0; j < up; ++j) {
            const long long row = static_cast<long long>(j) * grid.height / up;
            const float value = times[static_cast<std::size_t>(row * grid.width + column)];
            columns[static_cast<std::size_t>(i)][j] =
                std::isinf(value) ? top + 1 : scaleValue(value, grid.time);
        }
    }

    plsdev(pngDevice);
    plsfile(out);
    plsetopt("geometry", pageSize);
    plscmap0(red, green, blue, colourCount);
    PLFLT scaleR[scalePoints], scaleG[scalePoints], scaleB[scalePoints], position[scalePoints];
    for (int k = 0; k < scalePoints; ++k) {
        position[k] = scalePosition[k];
        scaleR[k] = scaleRed[k] / 255.0;
        scaleG[k] = scaleGreen[k] / 255.0;
        scaleB[k] = scaleBlue[k] / 255.0;
    }
    plscmap1n(256);
    plscmap1l(1, scalePoints, position, scaleR, scaleG, scaleB, nullptr);
    plinit();
    pladv(0);
    const PLFLT x0 = grid.theta1.start, x1 = grid.theta1.end;
    const PLFLT y0 = grid.theta2.start, y1 = grid.theta2.end;
    // Square cells.
    plvpas(0.09, 0.83, 0.09, 0.87, static_cast<PLFLT>(grid.height) / grid.width);
    plwind(x0, x1, y0, y1);
    plcol0(never);
    PLFLT cornersX[4] = {x0, x1, x1, x0}, cornersY[4] = {y0, y0, y1, y1};
    plfill(4, cornersX, cornersY);
    plimage(columns.data(), across, up, x0, x1, y0, y1, bottom, top, x0, x1, y0, y1);
    plcol0(ink);
    plwidth(1);
    plbox("bcnst", 0, 0, "bcnstv", 0, 0);
    const ensemble::PendulumConstants& c = grid.constants;
    pllab("#gh#d1#u (rad), upper rod", "#gh#d2#u (rad), lower rod", "");
    plmtex("t", 4.6, 0.5, 0.5, "Time until a rod flips over, from rest");
    const std::string pendulum = "g " + shortNumber(c.gravity) + ", l#d1#u " +
                                 shortNumber(c.length1) + ", l#d2#u " + shortNumber(c.length2) +
                                 ", m#d1#u " + shortNumber(c.mass1) + ", m#d2#u " +
                                 shortNumber(c.mass2);
    const std::string run = "step " + shortNumber(grid.step) + " s, time " +
                            shortNumber(grid.time) + " s, " + flipRuleName(grid.flip) + " rod, " +
                            precisionName(grid.precision) + ", " + std::to_string(grid.width) +
                            " x " + std::to_string(grid.height) + " cells; black: no flip";
    plschr(0, 0.75);
    plmtex("t", 2.6, 0.5, 0.5, pendulum.c_str());
    plmtex("t", 0.9, 0.5, 0.5, run.c_str());
    plschr(0, 1);

    PLFLT barWidth = 0, barHeight = 0;
    const PLINT labelOptions[] = {PL_COLORBAR_LABEL_RIGHT};
    const char* labels[] = {"flip time (s)"};
    const char* axisOptions[] = {"bcvtml"};
    const PLFLT ticks[] = {0};
    const PLINT subTicks[] = {0};
    const PLINT valueCounts[] = {2};
    const PLFLT range[] = {bottom, top};
    const PLFLT* values[] = {range};
    plcolorbar(&barWidth, &barHeight, PL_COLORBAR_IMAGE, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE,
               0.03, 0, 0.035, 0.78, background, ink, 1, 0, 0, 0, 0, 1, labelOptions, labels, 1,
               axisOptions, ticks, subTicks, valueCounts, values);
    plend();
}

namespace {

// libpng's failures end in a longjmp to here; the caller's objects are made before.
bool encodePlain(png_structp writer, png_infop info, std::FILE* out, const ensemble::MapGrid& grid,
                 const ensemble::FlipTimes& times, std::vector<png_byte>& row) {
    if (setjmp(png_jmpbuf(writer)))
        return false;
    png_init_io(writer, out);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(grid.width),
                 static_cast<png_uint_32>(grid.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (int y = grid.height - 1; y >= 0; --y) {
        for (int x = 0; x < grid.width; ++x) {
            const std::array<std::uint8_t, 3> colour = flipTimeColour(
                times[static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.width) +
                      static_cast<std::size_t>(x)],
                grid.time);
            std::copy(colour.begin(), colour.end(), row.begin() + 3 * x);
        }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    return true;
}

} // namespace

void writePlainPicture(std::FILE* out, const ensemble::MapGrid& grid,
                       const ensemble::FlipTimes& times) {
    std::vector<png_byte> row(static_cast<std::size_t>(grid.width) * 3);
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer == nullptr)
        throw std::runtime_error("libpng cannot start a picture");
    png_infop info = png_create_info_struct(writer);
    if (info == nullptr) {
        png_destroy_write_struct(&writer, nullptr);
        throw std::runtime_error("libpng cannot start a picture");
    }
    const bool encoded = encodePlain(writer, info, out, grid, times, row);
    png_destroy_write_struct(&writer, &info);
    if (!encoded || std::ferror(out) != 0)
        throw std::runtime_error(std::string("cannot write the map's picture: ") +
                                 std::strerror(errno != 0 ? errno : EIO));
}

} // namespace pendulum::lab
