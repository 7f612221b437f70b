#pragma once
// Single-precision storage with overflow detection.
//
// Every real quantity of the simulation is stored as a float; formulas are evaluated in
// double and rounded once when stored. The rounding raises error 6 (overflow) when the
// stored result is not finite, so an overflow is caught at the store that produces it.
#include <cmath>

#include "base/errors.hpp"

namespace pendulum::core {

// Rounds a double result to single precision; NumberedError 6 when it is not finite.
inline float store(double value) {
    const float stored = static_cast<float>(value);
    if (!std::isfinite(stored)) throw base::NumberedError(base::error::overflow);
    return stored;
}

// a / b in double; NumberedError 11 when b is 0.
inline double divide(double a, double b) {
    if (b == 0.0) throw base::NumberedError(base::error::divisionByZero);
    return a / b;
}

} // namespace pendulum::core
