// The flip-time map: its cells against an independent integration, the same bytes
// whatever computes them, the energy bound, and the command's files.
#include <gtest/gtest.h>

#include <png.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ensemble/flip_map.hpp"
#include "ensemble/kernel_targets.hpp"
#include "lab/flip_map_picture.hpp"
#include "support/eventually.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace pendulum;
using ensemble::FlipRule;
using ensemble::MapGrid;
using ensemble::Precision;
namespace fs = std::filesystem;

// The value a cell holds when its pendulum has not flipped within the map's time; the colour test
// passes it as a time of its own.
float never() {
    return std::numeric_limits<float>::infinity();
}

// The double pendulum from its Lagrangian, in long double: the mass matrix
//   [(m1 + m2) l1^2           m2 l1 l2 cos(t1 - t2)] [a1]   [-m2 l1 l2 sin(t1 - t2) w2^2 - (m1 + m2) g l1 sin t1]
//   [m2 l1 l2 cos(t1 - t2)    m2 l2^2              ] [a2] = [ m2 l1 l2 sin(t1 - t2) w1^2 - m2 g l2 sin t2       ]
// solved by Cramer's rule, and the classical Runge-Kutta step. The time of the first
// step after which |theta| > pi, or infinity.
long double independentFlipTime(long double m1, long double m2, long double l1, long double l2,
                                long double g, long double theta1, long double theta2,
                                long double h, long double time, FlipRule rule) {
    using State = std::array<long double, 4>; // t1, w1, t2, w2
    // The derivative of the state, in the state's own order: w1, a1, w2, a2. It captures the
    // masses, lengths and gravity by reference and depends on the state alone, not on the time.
    const auto f = [&](const State& y) {
        const long double delta = y[0] - y[2];
        // a, b and d are the three distinct entries of the symmetric mass matrix; b stands in both
        // off-diagonal places.
        const long double a = (m1 + m2) * l1 * l1, b = m2 * l1 * l2 * std::cos(delta),
                          d = m2 * l2 * l2;
        // r1 and r2 are the right-hand sides. Their velocity terms have opposite signs, as each
        // rod pulls on the other.
        const long double r1 = -m2 * l1 * l2 * std::sin(delta) * y[3] * y[3] -
                               (m1 + m2) * g * l1 * std::sin(y[0]);
        const long double r2 =
            m2 * l1 * l2 * std::sin(delta) * y[1] * y[1] - m2 * g * l2 * std::sin(y[2]);
        // This works out to m2 l1^2 l2^2 (m1 + m2 sin^2 delta), which stays above zero for
        // positive masses and lengths, so the divisions below need no guard.
        const long double det = a * d - b * b;
        return State{y[1], (r1 * d - b * r2) / det, y[3], (a * r2 - b * r1) / det};
    };
    // The state y moved by k along the slope s, which gives the trial states of the Runge-Kutta
    // stages.
    const auto plus = [](const State& y, long double k, const State& s) {
        return State{y[0] + k * s[0], y[1] + k * s[1], y[2] + k * s[2], y[3] + k * s[3]};
    };
    // Both rods start at rest, as the map's cells do, so the angles alone decide the outcome.
    State y{theta1, 0, theta2, 0};
    const long double pi = std::numbers::pi_v<long double>;
    // Rounded, not truncated: 0.001 held as a double is slightly above a thousandth, so in a wider
    // long double 3 / 0.001 comes out just below 3000, and truncation would lose the last step.
    const long long steps = std::llround(time / h);
    for (long long n = 1; n <= steps; ++n) {
        // The declarators are initialised from left to right, and each stage needs the one before
        // it: two at the half step, the last at the full step.
        const State k1 = f(y), k2 = f(plus(y, h / 2, k1)), k3 = f(plus(y, h / 2, k2)),
                    k4 = f(plus(y, h, k3));
        for (int i = 0; i < 4; ++i)
            y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        // The angles are never wrapped back into -pi to pi, so passing the top shows as a
        // magnitude above pi. The test is strict: an angle of exactly pi is not yet a flip.
        const bool upper = std::abs(y[0]) > pi, lower = std::abs(y[2]) > pi;
        // The upper rule looks at theta1 alone, the lower rule at theta2 alone, and the remaining
        // rule takes whichever comes first. The time returned is that of the step's end, so it is
        // a whole multiple of h.
        if (rule == FlipRule::upper ? upper : rule == FlipRule::lower ? lower : upper || lower)
            return n * h;
    }
    return std::numeric_limits<long double>::infinity();
}

// Sets the size and the time only. The step, constants, angle ranges, precision and flip rule keep
// MapGrid's defaults, and several tests below count on those being the program's defaults too.
MapGrid smallGrid(int width, int height, double time) {
    MapGrid grid;
    grid.width = width;
    grid.height = height;
    grid.time = time;
    return grid;
}

// An empty result is recorded as a failure and becomes an empty map. EXPECT is used because ASSERT
// returns without a value and so cannot stand in a function that returns one.
std::vector<float> mapOf(const MapGrid& grid, int threads) {
    const std::optional<ensemble::FlipTimes> map = ensemble::computeMap(grid, threads);
    EXPECT_TRUE(map.has_value());
    return map.value_or(ensemble::FlipTimes{});
}

// Compares bits, not values: 0 and -0 would differ, while two infinities of the same sign agree.
// The sizes are compared first so that memcmp cannot read past the shorter vector.
bool sameBytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(FlipMap, CellsAgreeWithAnIndependentLongDoubleIntegration) {
    struct Case {
        const char* name;
        Precision precision;
        double tolerance; // seconds, for cells the independent integration flips
    };
    // The tolerance is one and a half of the independent integration's 1 ms steps: a flip found
    // one step earlier or later passes, and one found two steps away fails.
    for (const Case& c : {Case{"double", Precision::twice, 0.0015},
                          Case{"single", Precision::single, 0.0015}}) {
        SCOPED_TRACE(c.name);
        MapGrid grid = smallGrid(12, 10, 3);
        grid.precision = c.precision;
        // With the energy bound off, an infinite cell comes from integrating it to the end, which
        // is what is compared here.
        grid.skipCellsThatCannotFlip = false;
        const std::vector<float> map = mapOf(grid, 2);
        int flips = 0, agreeing = 0;
        for (int row = 0; row < grid.height; ++row)
            for (int column = 0; column < grid.width; ++column) {
                // The numbers are m1, m2, l1, l2 and g, then the step and the time. The grid above
                // leaves its constants alone, so these must equal MapGrid's defaults; a change of
                // a default must be repeated here.
                const long double expected = independentFlipTime(
                    1, 0.5, 1, 2, 9.8, ensemble::theta1AtColumn(grid, column),
                    ensemble::theta2AtRow(grid, row), 0.001, 3, FlipRule::either);
                // The map is stored row by row, with theta1 running along a row and theta2
                // changing from row to row.
                const float actual = map[static_cast<std::size_t>(row * grid.width + column)];
                // Infinity is handled apart because infinity minus infinity is NaN, which passes
                // no tolerance. The opposite mismatch, a finite time expected and an infinite one
                // found, gives an infinite difference and fails below.
                if (std::isinf(expected)) {
                    agreeing += std::isinf(actual);
                    continue;
                }
                ++flips;
                agreeing += std::abs(actual - expected) <= c.tolerance;
            }
        // All 120 cells must agree, flipped or not; the count of flips is printed to help read a
        // failure.
        EXPECT_EQ(agreeing, grid.width * grid.height) << flips << " cells flip";
        // Guards against an empty success, where hardly a cell flips and infinity is merely
        // compared with infinity.
        EXPECT_GT(flips, 20);
    }
}

TEST(FlipMap, HasTheSameBytesOnAnyThreadCountAndEverySimdTarget) {
    // Tiles cut at 64 cells: a partial row and column of tiles, and lanes refilled at
    // different times in every tile.
    MapGrid grid = smallGrid(67, 66, 1);
    // The 67 by 66 grid makes four tiles: 64x64, 3x64, 64x2 and 3x2.
    for (const Precision precision : {Precision::single, Precision::twice}) {
        grid.precision = precision;
        // The map from one thread is the reference for the comparisons that follow at this
        // precision.
        const std::vector<float> one = mapOf(grid, 1);
        // Seven threads are more than the four tiles. The run is made twice because threads may
        // take the tiles in another order each time, and the bytes must not depend on that.
        EXPECT_TRUE(sameBytes(one, mapOf(grid, 7)));
        EXPECT_TRUE(sameBytes(one, mapOf(grid, 7)));
        const std::vector<ensemble::KernelTarget> targets = ensemble::kernelTargets();
        // With a single target the loop below would have nothing different to compare.
        EXPECT_GE(targets.size(), 2u);
        for (const ensemble::KernelTarget& target : targets) {
            ensemble::pinKernelTarget(target.id);
            EXPECT_TRUE(sameBytes(one, mapOf(grid, 4))) << target.name;
        }
        // The pin is made by a call and is not part of the grid, so without this one the last
        // target would carry over into the next precision's reference map and into later tests.
        ensemble::pinKernelTarget(0);
    }
}

TEST(FlipMap, TheEnergyBoundSkipsOnlyCellsThatNeverFlip) {
    struct Case {
        const char* name;
        FlipRule flip;
        double length2, mass2;
        ensemble::AngleRange theta1, theta2;
        double skipped; // the share of the square where the energy is below the least
                        // a flip needs, found apart by sampling it finely
    };
    const ensemble::AngleRange whole{-std::numbers::pi, std::numbers::pi};
    // Around the bound's edge through theta1 = theta2 = 1.32 for the lower rod.
    const ensemble::AngleRange edge{1.1, 1.6};
    // With equal unit rods the energy at rest is -g (2 cos theta1 + cos theta2). The upper rod
    // needs g to flip and the lower -g. Adding pi to both angles negates the energy, which is why
    // the shares 0.694 and 0.306 add up to 1. For the lower rod the edge lies where 2 cos theta1 +
    // cos theta2 = 1, so at equal angles cos theta = 1/3, about 1.231, inside the last case's
    // square.
    for (const Case& c : {Case{"either", FlipRule::either, 2, 0.5, whole, whole, 0.365},
                          Case{"upper, equal rods", FlipRule::upper, 1, 1, whole, whole, 0.694},
                          Case{"lower, equal rods", FlipRule::lower, 1, 1, whole, whole, 0.306},
                          Case{"at the edge", FlipRule::lower, 1, 1, edge, edge, 0.151}}) {
        SCOPED_TRACE(c.name);
        // 40 by 40 gives the 1600 cells that the share below is divided by; its tolerance of 0.01
        // is 16 cells.
        MapGrid grid = smallGrid(40, 40, 10);
        grid.flip = c.flip;
        grid.constants.length2 = c.length2;
        grid.constants.mass2 = c.mass2;
        grid.theta1 = c.theta1;
        grid.theta2 = c.theta2;
        int skipped = 0;
        for (int row = 0; row < grid.height; ++row)
            for (int column = 0; column < grid.width; ++column)
                skipped += ensemble::cannotFlip(grid, ensemble::theta1AtColumn(grid, column),
                                                ensemble::theta2AtRow(grid, row));
        // The margin for the integration's energy error keeps a thin band integrated.
        EXPECT_NEAR(skipped / 1600.0, c.skipped, 0.01);
        // The first map leaves the skipping at the grid's default and the second turns it off.
        // Equal bytes mean that no cell the bound leaves out would have flipped within the 10 s.
        const std::vector<float> bounded = mapOf(grid, 4);
        grid.skipCellsThatCannotFlip = false;
        EXPECT_TRUE(sameBytes(bounded, mapOf(grid, 4)));
    }
}

TEST(FlipMap, EnergyOfAStartAtRestAndTheLeastAFlipNeeds) {
    const ensemble::PendulumConstants pendulum{9.8, 1, 2, 1, 0.5}; // g, l1, l2, m1, m2
    // The energy is -(m1 + m2) g l1 cos theta1 - m2 g l2 cos theta2. Here the two weights are 14.7
    // and 9.8, so hanging straight down gives -24.5, and turning the upper rod up gives 14.7 - 9.8
    // = 4.9.
    EXPECT_DOUBLE_EQ(ensemble::restEnergy(pendulum, 0, 0), -24.5);
    EXPECT_DOUBLE_EQ(ensemble::restEnergy(pendulum, std::numbers::pi, 0), 4.9);
    // Compared with a tolerance because the cosine of pi / 2 as a double is not exactly zero.
    EXPECT_NEAR(ensemble::restEnergy(pendulum, std::numbers::pi / 2, std::numbers::pi), 9.8, 1e-12);
    // The least energy for a flip has that rod upright and the other hanging: 14.7 - 9.8 for the
    // upper, -14.7 + 9.8 for the lower, and the smaller of the two when either will do.
    EXPECT_DOUBLE_EQ(ensemble::leastFlipEnergy(pendulum, FlipRule::upper), 4.9);
    EXPECT_DOUBLE_EQ(ensemble::leastFlipEnergy(pendulum, FlipRule::lower), -4.9);
    EXPECT_DOUBLE_EQ(ensemble::leastFlipEnergy(pendulum, FlipRule::either), -4.9);
}

TEST(FlipMap, TilesCoverTheGridRowByRow) {
    const MapGrid grid = smallGrid(130, 65, 1);
    // Tiles are 64 cells a side: 130 columns give widths 64, 64 and 2, and 65 rows give heights 64
    // and 1, so three times two.
    EXPECT_EQ(ensemble::tileCount(grid), 6);
    const ensemble::CellBox last = ensemble::tileBox(grid, 5);
    EXPECT_EQ(last.column, 128);
    EXPECT_EQ(last.row, 64);
    EXPECT_EQ(last.width, 2);
    EXPECT_EQ(last.height, 1);
    // Tile 1 lies to the right of tile 0, not above or below it, which fixes the numbering as row
    // by row.
    const ensemble::CellBox second = ensemble::tileBox(grid, 1);
    EXPECT_EQ(second.column, 64);
    EXPECT_EQ(second.row, 0);
    EXPECT_EQ(second.width, 64);
    EXPECT_EQ(second.height, 64);
    // Cell centres: theta1 = -pi + (i + 1/2) 2 pi / 130.
    EXPECT_DOUBLE_EQ(ensemble::theta1AtColumn(grid, 0), -std::numbers::pi + std::numbers::pi / 130);
    // The last of 65 rows is centred half a cell below pi, and half a cell is pi / 65. Rows
    // therefore go from the lowest theta2 to the highest.
    EXPECT_DOUBLE_EQ(ensemble::theta2AtRow(grid, 64), std::numbers::pi - std::numbers::pi / 65);
}

struct Directory : testing_support::TemporaryDirectory {
    Directory() : TemporaryDirectory("pendulum-map") {}
};

// Debian's python3 with NumPy and h5py, whatever python3 comes first on the PATH.
constexpr const char* python = "/usr/bin/python3";

// Runs the program with dir as its working directory, so it can open the command's files by their
// bare names. The script and its output live in a scratch directory of their own and leave dir as
// the command left it. Errors go into the same text, so a traceback shows in the failure message.
std::string pythonOutput(const fs::path& dir, const std::string& program) {
    testing_support::TemporaryDirectory scratch("pendulum-map-python");
    const fs::path script = scratch.write("read.py", program);
    const std::string command = std::string(python) + " " + script.string() + " > " +
                                (scratch.path() / "out").string() + " 2>&1";
    const int status = std::system(("cd " + dir.string() + " && " + command).c_str());
    std::ifstream in(scratch.path() / "out");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(status, 0) << text.str();
    return text.str();
}

TEST(MapCommand, WritesTheArrayThatNumpyReadsBack) {
    Directory dir;
    const auto run = testing_support::runPendulum(
        dir.path(), {"map", "--size", "24x16", "--time", "2", "--theta2-range", "-1:3",
                     "--data", "flip.npy", "--threads", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar where standard error is no terminal";
    // Prints the shape, type and memory order, the number of infinite cells, and two single cells
    // that would be out of place if rows and columns were swapped.
    const std::string out = pythonOutput(dir.path(), R"(
import numpy as np
a = np.load("flip.npy")
print(a.shape, a.dtype, a.flags["C_CONTIGUOUS"], int(np.isinf(a).sum()))
print(repr(float(a[15, 0])), repr(float(a[0, 0])))
)");
    // The same map computed in this process, on one thread where the command used three; the
    // comparison rests on the bytes not depending on the thread count.
    MapGrid grid = smallGrid(24, 16, 2);
    grid.theta2 = {-1, 3};
    const std::vector<float> map = mapOf(grid, 1);
    int infinite = 0;
    for (const float value : map)
        infinite += std::isinf(value);
    std::ostringstream expected;
    expected.precision(17);
    // The size option gives width by height, while the array's shape gives rows first: 24x16 is
    // read back as (16, 24). Index 15 * 24 is row 15, column 0. The cell at row 0, column 0 is
    // expected not to flip within the 2 s.
    expected << "(16, 24) float32 True " << infinite << "\n"
             << static_cast<double>(map[15 * 24]) << " inf\n";
    EXPECT_EQ(out, expected.str());
    // Together with the next line this makes sure that the map holds both flipped and unflipped
    // cells.
    EXPECT_LT(infinite, 24 * 16);
    EXPECT_GT(infinite, 0);
}

TEST(MapCommand, WritesTheHdf5ArrayWithItsParametersThatH5pyReadsBack) {
    Directory dir;
    const auto run = testing_support::runPendulum(
        dir.path(), {"map", "--size", "20x12", "--time", "1.5", "--step", "0.002", "--flip",
                     "lower", "--precision", "double", "--theta1-range", "-pi:0.5pi",
                     "--gravity", "3.5", "--length1", "0.5", "--mass-ratio", "2", "--data",
                     "flip.h5"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string out = pythonOutput(dir.path(), R"(
import h5py, numpy as np
with h5py.File("flip.h5", "r") as f:
    d = f["flip_time"]
    print(d.shape, d.dtype)
    for name in sorted(d.attrs):
        value = d.attrs[name]
        print(name, list(value) if isinstance(value, np.ndarray) else value)
    a = d[()]
    print(int(np.isinf(a).sum()), repr(float(a[11, 19])))
)");
    MapGrid grid = smallGrid(20, 12, 1.5);
    grid.step = 0.002;
    grid.flip = FlipRule::lower;
    grid.precision = Precision::twice;
    grid.theta1 = {-std::numbers::pi, std::numbers::pi / 2};
    // In the order g, l1, l2, m1, m2. Only the first length was given, yet l2 is 1: it keeps its
    // default ratio of 2 to l1. Likewise a mass ratio of 2 makes m2 twice m1.
    grid.constants = {3.5, 0.5, 1, 1, 2};
    const std::vector<float> map = mapOf(grid, 1);
    int infinite = 0;
    for (const float value : map)
        infinite += std::isinf(value);
    std::ostringstream expected;
    expected.precision(17);
    // The attributes come in alphabetical order because the script sorts them. The list is exact,
    // so a new attribute or a new program version has to be entered here as well.
    expected << "(12, 20) float32\n"
             << "flip lower\ngravity 3.5\nlength1 0.5\nlength2 1.0\nmass1 1.0\nmass2 2.0\n"
             << "precision double\nstep 0.002\ntheta1_range [-3.141592653589793, 1.5707963267948966]\n"
             << "theta2_range [-3.141592653589793, 3.141592653589793]\ntime 1.5\nunit s\n"
             << "version 1.0.0\n"
             << infinite << " " << static_cast<double>(map[11 * 20 + 19]) << "\n";
    EXPECT_EQ(out, expected.str());
}

// A decoded image: three bytes a pixel, rows from the top down with no padding between them.
struct Picture {
    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgb;
    // Pixel (2, 1) of a picture 30 wide starts at byte (1 * 30 + 2) * 3 = 96. The caller keeps x
    // and y inside the picture. Returned as int so that a failed comparison prints numbers and not
    // characters.
    std::array<int, 3> at(png_uint_32 x, png_uint_32 y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture readPicture(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    // This reads the header only. On failure the picture stays 0 by 0, which the callers' size
    // checks then report.
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        ADD_FAILURE() << file << ": " << image.message;
        return picture;
    }
    // Set after the header is read, since that call fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which works out the buffer from it. The pixels are converted to RGB whatever
    // the file holds.
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr));
    return picture;
}

TEST(MapPicture, ColoursRiseOverTwoDecadesOfTimeAndNeverIsBlack) {
    struct Case {
        float seconds;
        std::array<int, 3> colour;
    };
    // The scale is logarithmic, from a hundredth of the map's time up to the whole of it. With 10
    // s, 0.1 s is the start, 1 s the middle, 10 s the end, and 0.3162278 s, the root of 0.1, a
    // quarter of the way. Times outside take the nearest end's colour.
    for (const Case& c : {Case{never(), {0, 0, 0}}, Case{0.001f, {68, 1, 84}},
                          Case{0.1f, {68, 1, 84}}, Case{1.0f, {33, 145, 140}},
                          Case{10.0f, {253, 231, 37}}, Case{20.0f, {253, 231, 37}},
                          Case{0.3162278f, {59, 82, 139}}}) {
        const std::array<std::uint8_t, 3> colour = lab::flipTimeColour(c.seconds, 10);
        EXPECT_EQ((std::array<int, 3>{colour[0], colour[1], colour[2]}), c.colour) << c.seconds;
    }
}

TEST(MapCommand, DrawsTheFramedMapAndThePlainCells) {
    Directory dir;
    const std::vector<std::string> common = {"map", "--size", "30x20", "--time", "2",
                                             "--theta2-range", "-1:3"};
    std::vector<std::string> framed = common, plain = common;
    framed.insert(framed.end(), {"-o", "framed.png", "--data", "flip.npy"});
    plain.insert(plain.end(), {"-o", "plain.png", "--plain"});
    // PLplot's PNG device keeps some memory to the process's end (a sanitized build's leak
    // check is told so).
    const std::pair<std::string, std::string> lsan{"LSAN_OPTIONS",
                                                   "suppressions=" PENDULUM_TEST_DATA "/lsan_plot.supp"};
    for (const auto& arguments : {framed, plain}) {
        const auto run = testing_support::runPendulum(dir.path(), arguments, "", {}, {lsan});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const Picture page = readPicture(dir.path() / "framed.png");
    EXPECT_EQ(page.width, 1000u);
    EXPECT_EQ(page.height, 860u);

    // The plain picture has one pixel for each cell, so the sizes are asserted before the loops
    // index into it.
    const Picture cells = readPicture(dir.path() / "plain.png");
    ASSERT_EQ(cells.width, 30u);
    ASSERT_EQ(cells.height, 20u);
    MapGrid grid = smallGrid(30, 20, 2);
    grid.theta2 = {-1, 3};
    const std::vector<float> map = mapOf(grid, 1);
    int black = 0;
    for (png_uint_32 y = 0; y < 20; ++y)
        for (png_uint_32 x = 0; x < 30; ++x) {
            // The picture's top row is the last theta2 row.
            const std::array<std::uint8_t, 3> c = lab::flipTimeColour(map[(19 - y) * 30 + x], 2);
            // Row y of the picture is row 19 - y of the map, so the lowest theta2 is at the
            // bottom.
            EXPECT_EQ(cells.at(x, y), (std::array<int, 3>{c[0], c[1], c[2]})) << x << "," << y;
            black += cells.at(x, y) == std::array<int, 3>{0, 0, 0};
        }
    EXPECT_GT(black, 0);
    EXPECT_LT(black, 600);
}

// What the program writes to a pseudo-terminal that is its standard streams, and how long
// it ran; its exit status in `status`.
std::string onTerminal(const fs::path& dir, const std::vector<std::string>& arguments,
                       double& seconds, int& status) {
    int terminal = -1;
    const auto start = std::chrono::steady_clock::now();
    // The child gets the pseudo-terminal as its standard input, output and error; the parent keeps
    // the other end in `terminal`.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // execv takes pointers to non-const char but does not write through them. The strings
        // belong to `arguments`, which outlives the call, and the list has to end with a null
        // pointer.
        std::vector<char*> argv = {const_cast<char*>(PENDULUM_BINARY)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execv returns only when it fails. The child then leaves by _exit, so that it does not
        // run the test program's exit handlers or flush its buffers a second time; the status 127
        // fails the caller's check.
        if (::chdir(dir.c_str()) == 0)
            ::execv(PENDULUM_BINARY, argv.data());
        ::_exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        // Sixty seconds without output, or an error, ends the reading.
        if (::poll(&ready, 1, 60000) <= 0)
            break;
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has ended and closed its side
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // Waited for after the output has been drained: a program writing to a full terminal would
    // block, and waiting first could then never end.
    int wait = 0;
    ::waitpid(child, &wait, 0);
    ::close(terminal);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A program ended by a signal has no exit status and is reported as -1.
    status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return text;
}

TEST(MapCommand, ShowsAProgressBarOnATerminalAtMostTenTimesASecond) {
    Directory dir;
    double seconds = 0;
    int status = -1;
    const std::string shown = onTerminal(
        dir.path(), {"map", "--size", "160", "--threads", "2", "--data", "flip.npy"}, seconds,
        status);
    ASSERT_EQ(status, 0) << shown;
    int updates = 0;
    // Each drawing of the bar starts by returning to the line's start and erasing it, so counting
    // that sequence together with the bar's first characters counts the updates and leaves out the
    // final clearing.
    for (std::size_t at = shown.find("\r\033[Kmap ["); at != std::string::npos;
         at = shown.find("\r\033[Kmap [", at + 1))
        ++updates;
    EXPECT_GE(updates, 1) << shown;
    // The time covers the whole run, and two more are allowed for a drawing at either end: a run
    // of 1.5 s may show at most 17.
    EXPECT_LE(updates, 10 * seconds + 2) << shown;
    // One number for the size means a square, and 160 * 160 is 25600.
    EXPECT_NE(shown.find("/25600 cells, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" cells/s"), std::string::npos) << shown;
    // The bar is gone at the end: the line is cleared.
    EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
    EXPECT_TRUE(fs::exists(dir.path() / "flip.npy"));
}

TEST(MapCommand, RefusesBadOptionsWithStatus2) {
    Directory dir;
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string data = "--data", file = "x.npy";
    // Each case has one thing wrong and a piece of the message that must name it. For instance,
    // 1e9 s in steps of 1e-6 s is 1e15 steps, above the limit of 1e12, and -4 lies below -pi.
    for (const Case& c : {
             Case{{data, file, "--theta1-range", "1:x"}, "a range is two angles"},
             Case{{data, file, "--theta1-range", "2:1"}, "the first below the second"},
             Case{{data, file, "--theta2-range", "-4:0"}, "within -pi:pi"},
             Case{{data, file, "--size", "0"}, "--size is W or WxH"},
             Case{{data, file, "--size", "12x"}, "--size is W or WxH"},
             Case{{data, file, "--time", "1e9", "--step", "1e-6"}, "more than 1e12 steps"},
             Case{{data, file, "--velocity", "1"}, "every start is at rest"},
             Case{{data, file, "--plain"}, "give -o FILE.png too"},
             Case{{data, "x.csv"}, "a .npy or an .h5 file"},
             Case{{"--size", "8"}, "nothing to write"},
         }) {
        std::vector<std::string> arguments = {"map"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = testing_support::runPendulum(dir.path(), arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A refusal must come before any output file is made. The directory is shared by the
        // cases, so a file left by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(dir.path() / "x.npy"));
        EXPECT_FALSE(fs::exists(dir.path() / "x.csv"));
    }
}

TEST(MapCommand, AnInterruptLeavesNothingUnderTheNamesAskedFor) {
    Directory dir;
    // The temporary stream is closed at the end of this statement, so the old contents are on disk
    // before the program starts.
    std::ofstream(dir.path() / "old.npy") << "an older array\n";
    // Interrupted once its threads are at work: the pool has started.
    const auto interruptOnceComputing = [&](testing_support::ChildProcess& child) {
        // Linux lists one entry here for each thread of the process.
        const fs::path tasks = fs::path("/proc") / std::to_string(child.pid()) / "task";
        const bool computing = testing_support::eventually(
            [&] {
                // With an error code, a directory that cannot be opened gives an empty walk
                // instead of an exception; the count stays 0 and the check is tried again.
                std::error_code ignored;
                int threads = 0;
                for (auto it = fs::directory_iterator(tasks, ignored); it != fs::directory_iterator();
                     ++it)
                    ++threads;
                // The main thread and the two asked for by the threads option.
                return threads >= 3;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(computing);
        child.signal(SIGINT);
    };
    // 4096 by 4096 cells over 1000 s are far too much work to finish before the signal arrives.
    const auto run = testing_support::runPendulum(
        dir.path(),
        {"map", "--size", "4096", "--time", "1000", "--threads", "2", "--data", "old.npy"}, "",
        interruptOnceComputing);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("interrupted; nothing written"), std::string::npos) << run.err;
    // The file already under the requested name must keep its old contents, not be emptied or half
    // replaced.
    EXPECT_EQ(testing_support::fileText(dir.path() / "old.npy"), "an older array\n");
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // Looks for partial output under another name as well: apart from the old file, only names
        // that begin with .std are let through.
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "old.npy" || name.rfind(".std", 0) == 0) << name << " left behind";
    }
}

} // namespace
