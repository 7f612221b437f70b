#pragma once
// The angle wrap into the closed interval [0, twoPi].
#include <cmath>

namespace pendulum::tools {

// pi = 4 arctan(1) and twoPi = 2 pi, each rounded to single precision.
inline const float pi = static_cast<float>(4.0 * std::atan(1.0));
inline const float twoPi = static_cast<float>(2.0 * static_cast<double>(pi));

// Adds twoPi while the angle is below 0, then subtracts it while it is above twoPi, each
// sum rounded to single. Both ends survive unchanged. An angle more than a few turns away
// (only an extreme step size gives one) is first reduced by a remainder, so the wrap is
// quick and always ends. A non-finite angle is returned unchanged.
float wrapAngle(float angle);

} // namespace pendulum::tools
