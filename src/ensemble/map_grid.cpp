// The grid, its tiles and the energy bound of the flip-time map.
#include "ensemble/map_grid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pendulum::ensemble {

namespace {

// Of the energy scale (mass1 + mass2) g length1 + mass2 g length2: far more than the
// energy error of an integration whose step resolves the motion, so a start that much
// below the least flip energy cannot reach it even numerically.
constexpr double energyMargin = 1e-3;

double upperGravity(const PendulumConstants& c) {
    return (c.mass1 + c.mass2) * c.gravity * c.length1;
}
double lowerGravity(const PendulumConstants& c) {
    return c.mass2 * c.gravity * c.length2;
}

bool positive(double value) {
    return std::isfinite(value) && value > 0;
}

} // namespace

std::int64_t stepCount(const MapGrid& grid) {
    return std::max<std::int64_t>(1, std::llround(grid.time / grid.step));
}

double theta1AtColumn(const MapGrid& grid, int column) {
    return grid.theta1.start +
           (column + 0.5) * ((grid.theta1.end - grid.theta1.start) / grid.width);
}

double theta2AtRow(const MapGrid& grid, int row) {
    return grid.theta2.start + (row + 0.5) * ((grid.theta2.end - grid.theta2.start) / grid.height);
}

int tileColumns(const MapGrid& grid) {
    return (grid.width + tileSide - 1) / tileSide;
}
int tileRows(const MapGrid& grid) {
    return (grid.height + tileSide - 1) / tileSide;
}
int tileCount(const MapGrid& grid) {
    return tileColumns(grid) * tileRows(grid);
}

CellBox tileBox(const MapGrid& grid, int tile) {
    const int column = tile % tileColumns(grid) * tileSide;
    const int row = tile / tileColumns(grid) * tileSide;
    return {column, row, std::min(tileSide, grid.width - column),
            std::min(tileSide, grid.height - row)};
}

// V = -(mass1 + mass2) g length1 cos theta1 - mass2 g length2 cos theta2.
double restEnergy(const PendulumConstants& constants, double theta1, double theta2) {
    return -upperGravity(constants) * std::cos(theta1) - lowerGravity(constants) * std::cos(theta2);
}

// The upper rod upright (theta1 = pi) has at least (mass1 + mass2) g length1 - mass2 g
// length2, with the lower rod hanging; the lower rod upright at least the negative of that.
double leastFlipEnergy(const PendulumConstants& constants, FlipRule flip) {
    const double upper = upperGravity(constants) - lowerGravity(constants);
    switch (flip) {
    case FlipRule::upper:
        return upper;
    case FlipRule::lower:
        return -upper;
    case FlipRule::either:
        break;
    }
    return -std::abs(upper);
}

bool cannotFlip(const MapGrid& grid, double theta1, double theta2) {
    const PendulumConstants& c = grid.constants;
    const double scale = upperGravity(c) + lowerGravity(c);
    return restEnergy(c, theta1, theta2) < leastFlipEnergy(c, grid.flip) - energyMargin * scale;
}

const char* gridProblem(const MapGrid& grid) {
    const PendulumConstants& c = grid.constants;
    if (!(std::isfinite(c.gravity) && c.gravity >= 0 && positive(c.length1) &&
          positive(c.length2) && positive(c.mass1) && positive(c.mass2)))
        return "the lengths and masses must be positive and finite, gravity not negative";
    if (grid.width < 1 || grid.height < 1)
        return "the size must be at least 1x1";
    for (const AngleRange& range : {grid.theta1, grid.theta2})
        if (!(std::isfinite(range.start) && std::isfinite(range.end) && range.start < range.end))
            return "a range must be two finite angles, the first below the second";
        else if (!(-std::numbers::pi <= range.start && range.end <= std::numbers::pi))
            return "a range must lie within -pi:pi, where a rod has not yet flipped";
    if (!positive(grid.time) || !positive(grid.step))
        return "the time and the step must be positive and finite";
    if (!(grid.time / grid.step <= 1e12))
        return "the time is more than 1e12 steps";
    return nullptr;
}

} // namespace pendulum::ensemble
