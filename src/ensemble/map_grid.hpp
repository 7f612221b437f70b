#pragma once
// The flip-time map: a grid of starts at rest, the upper rod's angle theta1 across and the
// lower rod's theta2 up, each cell integrated from its centre until a rod first flips over
// (its angle, followed continuously from the start in (-pi, pi), passes +-pi) or the time
// runs out. The value of a cell is the time of the step at which the flip is first seen,
// in seconds, or +infinity when no rod flipped.
//
// The map is cut into square tiles of `tileSide` cells (the last row and column of tiles
// may be smaller). A tile's values depend only on the MapGrid and the tile's index, never
// on who computes it, when, or on how many threads: any machine may compute any tile, and
// the full map is the tiles put in place.
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/pendulum.hpp"

namespace pendulum::ensemble {

// Which rod's flip ends a cell.
enum class FlipRule { either, upper, lower };

// The arithmetic of the lanes: every value of a trajectory kept in single or in double.
enum class Precision { single, twice };

// The pendulum in absolute units: g in length units per second squared, rods in length
// units, masses in mass units. The defaults are the program's pendulum.
struct PendulumConstants {
    double gravity = core::gravity;
    double length1 = 1; // upper rod
    double length2 = 2; // lower rod
    double mass1 = 1;   // upper mass
    double mass2 = 0.5; // lower mass
};

// Angles in radians from the downward vertical; index 0 of the grid is at `start`.
struct AngleRange {
    double start = -std::numbers::pi;
    double end = std::numbers::pi;
};

struct MapGrid {
    PendulumConstants constants;
    AngleRange theta1;   // across: the column index
    AngleRange theta2;   // up: the row index
    int width = 512;     // cells across
    int height = 512;    // cells up
    double time = 10;    // seconds integrated at most
    double step = 0.001; // seconds per Runge-Kutta step
    FlipRule flip = FlipRule::either;
    Precision precision = Precision::single;
    // A start at rest whose energy is below the least a flip needs can never flip; such
    // cells are given +infinity without being integrated. Off only to check the bound.
    bool skipCellsThatCannotFlip = true;
};

inline constexpr int tileSide = 64; // cells

// A rectangle of cells: columns [column, column + width), rows [row, row + height).
struct CellBox {
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
};

// The flip time of every cell of a box or of the map, row by row (theta2 index major),
// +infinity where no rod flipped.
using FlipTimes = std::vector<float>;

// The number of Runge-Kutta steps of a cell that never flips: time / step to the nearest
// integer, at least 1.
std::int64_t stepCount(const MapGrid& grid);

// The start of column `column` (theta1) and row `row` (theta2): the cell's centre.
double theta1AtColumn(const MapGrid& grid, int column);
double theta2AtRow(const MapGrid& grid, int row);

// Tiles in row-major order over the map.
int tileColumns(const MapGrid& grid);
int tileRows(const MapGrid& grid);
int tileCount(const MapGrid& grid);
CellBox tileBox(const MapGrid& grid, int tile);

// The energy of a start at rest (theta1, theta2) and the least energy a flip under the
// grid's rule needs, both with the potential energy zero at the pivot's height.
double restEnergy(const PendulumConstants& constants, double theta1, double theta2);
double leastFlipEnergy(const PendulumConstants& constants, FlipRule flip);
// Whether the start cannot flip: its energy is below the least a flip needs, by more than
// the integration's energy error could ever make up.
bool cannotFlip(const MapGrid& grid, double theta1, double theta2);

// Why a grid cannot be computed, or null: sizes, time and step must be positive and
// finite, the ranges within [-pi, pi], the lengths and masses positive, gravity not
// negative.
const char* gridProblem(const MapGrid& grid);

} // namespace pendulum::ensemble
