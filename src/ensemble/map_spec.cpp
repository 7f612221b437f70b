// The grid, its tiles and the energy bound of the flip-time map.
#include "ensemble/map_spec.hpp"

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

std::int64_t stepCount(const MapSpec& spec) {
    return std::max<std::int64_t>(1, std::llround(spec.time / spec.step));
}

double theta1AtColumn(const MapSpec& spec, int column) {
    return spec.theta1.start +
           (column + 0.5) * ((spec.theta1.end - spec.theta1.start) / spec.width);
}

double theta2AtRow(const MapSpec& spec, int row) {
    return spec.theta2.start + (row + 0.5) * ((spec.theta2.end - spec.theta2.start) / spec.height);
}

int tileColumns(const MapSpec& spec) {
    return (spec.width + tileSide - 1) / tileSide;
}
int tileRows(const MapSpec& spec) {
    return (spec.height + tileSide - 1) / tileSide;
}
int tileCount(const MapSpec& spec) {
    return tileColumns(spec) * tileRows(spec);
}

CellBox tileBox(const MapSpec& spec, int tile) {
    const int column = tile % tileColumns(spec) * tileSide;
    const int row = tile / tileColumns(spec) * tileSide;
    return {column, row, std::min(tileSide, spec.width - column),
            std::min(tileSide, spec.height - row)};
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

bool cannotFlip(const MapSpec& spec, double theta1, double theta2) {
    const PendulumConstants& c = spec.constants;
    const double scale = upperGravity(c) + lowerGravity(c);
    return restEnergy(c, theta1, theta2) < leastFlipEnergy(c, spec.flip) - energyMargin * scale;
}

const char* specProblem(const MapSpec& spec) {
    const PendulumConstants& c = spec.constants;
    if (!(std::isfinite(c.gravity) && c.gravity >= 0 && positive(c.length1) &&
          positive(c.length2) && positive(c.mass1) && positive(c.mass2)))
        return "the lengths and masses must be positive and finite, gravity not negative";
    if (spec.width < 1 || spec.height < 1)
        return "the size must be at least 1x1";
    for (const AngleRange& range : {spec.theta1, spec.theta2})
        if (!(std::isfinite(range.start) && std::isfinite(range.end) && range.start < range.end))
            return "a range must be two finite angles, the first below the second";
        else if (!(-std::numbers::pi <= range.start && range.end <= std::numbers::pi))
            return "a range must lie within -pi:pi, where a rod has not yet flipped";
    if (!positive(spec.time) || !positive(spec.step))
        return "the time and the step must be positive and finite";
    if (!(spec.time / spec.step <= 1e12))
        return "the time is more than 1e12 steps";
    return nullptr;
}

} // namespace pendulum::ensemble
