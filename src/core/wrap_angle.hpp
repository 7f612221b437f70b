#pragma once
// The angle wrap into the closed interval [0, twoPi].

namespace pendulum::core {

// pi = 4 arctan(1) and twoPi = 2 pi, each rounded to single precision. Constants, so that
// no initialisation depends on the order in which the program's files are linked.
inline constexpr float pi = static_cast<float>(3.14159265358979323846);
inline constexpr float twoPi = static_cast<float>(2.0 * static_cast<double>(pi));

// Adds twoPi while the angle is below 0, then subtracts it while it is above twoPi, each
// sum rounded to single. Both ends survive unchanged. Where one more addition or
// subtraction would leave the angle as it is (an angle so far out that twoPi is lost in
// its rounding), the angle is reduced by a remainder instead, so the wrap always ends. A
// non-finite angle is returned unchanged.
float wrapAngle(float angle);

} // namespace pendulum::core
