#pragma once
// The equations of motion of the pendulum in double precision, and their tangent
// (variational) equations: how a small displacement of the state grows.
//
// The same formulas as the model's (the same coefficients and the same order), with
// nothing rounded to single: y' = f(y), and for a displacement d, d' = J(y) d, where J is
// the Jacobian of f.
#include <array>

#include "core/pendulum.hpp"

namespace pendulum::lab {

using Vector4 = std::array<double, 4>;                // theta1, omega1, theta2, omega2
using Matrix4 = std::array<std::array<double, 4>, 4>; // [row][column]

class TangentEquations {
public:
    explicit TangentEquations(const core::MotionCoefficients& c);

    // f(y).
    Vector4 derivatives(const Vector4& y) const;
    // f(y) and J(y) together.
    Vector4 derivativesAndJacobian(const Vector4& y, Matrix4& jacobian) const;

private:
    double lowerOnUpperGravity_, lowerGravity_, upperGravity_, lowerOnUpperInertia_,
        couplingInertia_, lowerInertia_, upperInertia_, reducedLowerInertia_;
};

} // namespace pendulum::lab
