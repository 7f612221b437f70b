// The equations of motion of the double pendulum and the Runge-Kutta step.
//
// Every formula is evaluated in double, left to right as written, and rounded to single
// by `store` wherever its result is kept: the stage input, the four derivatives, s and c,
// the slopes and the new state. The order of the operations is part of the result, so it
// is spelt out with explicit brackets where it matters; the build must not contract a
// product and a sum into one fused operation (GCC does not in ISO C++ mode).
#include "core/pendulum.hpp"

#include <cmath>

#include "core/numeric.hpp"
#include "tools/wrap_angle.hpp"

namespace pendulum::core {

MotionCoefficients deriveCoefficients(const PendulumParameters& p) {
    const double m1 = p.mass1, m2 = p.mass2, l1 = p.length1, l2 = p.length2, g = gravity;
    MotionCoefficients c;
    c.lowerOnUpperGravity = store(m2 * g * l1);
    c.lowerGravity = store(m2 * g * l2);
    c.upperGravity = store((m1 + m2) * g * l1);
    c.lowerOnUpperInertia = store(m2 * l1 * l1);
    c.couplingInertia = store(m2 * l1 * l2);
    c.lowerInertia = store(m2 * l2 * l2);
    c.upperInertia = store((m1 + m2) * l1 * l1);
    c.reducedLowerInertia = store(divide(m2, m1 + m2) * m2 * l2 * l2);
    const double v1 = p.initialVelocity, v2 = p.otherInitialVelocity;
    c.startKineticEnergy1 = store((m1 + m2) * 0.5 * l1 * l1 * v1 * v1);
    c.startKineticEnergy2 = store((m1 + m2) * 0.5 * l1 * l1 * v2 * v2);
    c.startPotentialEnergy = store(m1 * g * l2);
    return c;
}

PendulumState resetTrajectory(float velocity) { return {0.0f, velocity, 0.0f, 0.0f}; }

StateVector evaluateDerivatives(const StateVector& input, const MotionCoefficients& k) {
    const double theta1 = input[0], omega1 = input[1], theta2 = input[2], omega2 = input[3];
    // s and c of the angle difference, second angle minus first.
    const double s = store(std::sin(theta2 - theta1));
    const double c = store(std::cos(theta2 - theta1));
    const double sin1 = std::sin(theta1);
    const double sin2 = std::sin(theta2);
    const double couplingInertia = k.couplingInertia;
    const double reducedLowerInertia = k.reducedLowerInertia;
    const double lowerOnUpperInertia = k.lowerOnUpperInertia;
    const double lowerGravity = k.lowerGravity;

    // N1 = (couplingInertia w2 w2 s - sin t1 upperGravity)
    //    + (lowerOnUpperInertia w1 w1 s + sin t2 lowerOnUpperGravity) c
    const double n1 = (couplingInertia * omega2 * omega2 * s - sin1 * double{k.upperGravity}) +
                      (lowerOnUpperInertia * omega1 * omega1 * s + sin2 * double{k.lowerOnUpperGravity}) * c;
    // D1 = upperInertia - c lowerOnUpperInertia c
    const double d1 = double{k.upperInertia} - c * lowerOnUpperInertia * c;
    // N2 = (-couplingInertia w1 w1 s - sin t2 lowerGravity)
    //    + (-reducedLowerInertia w2 w2 s + sin t1 lowerGravity) c
    const double n2 = (-couplingInertia * omega1 * omega1 * s - sin2 * lowerGravity) +
                      (-reducedLowerInertia * omega2 * omega2 * s + sin1 * lowerGravity) * c;
    // D2 = lowerInertia - c reducedLowerInertia c
    const double d2 = double{k.lowerInertia} - c * reducedLowerInertia * c;

    return {input[1], store(divide(n1, d1)), input[3], store(divide(n2, d2))};
}

void advanceTrajectory(PendulumState& state, const MotionCoefficients& c, float step,
                       float halfStep, float sixthStep) {
    const StateVector y = toVector(state);
    const double h = step, h2 = halfStep, h6 = sixthStep;
    StateVector u;

    // k1 = f(y)
    const StateVector k1 = evaluateDerivatives(y, c);
    // k2 = f(h/2 k1 + y)
    for (int i = 0; i < 4; ++i) u[i] = store(h2 * k1[i] + y[i]);
    const StateVector k2 = evaluateDerivatives(u, c);
    // k3 = f(h/2 k2 + y)
    for (int i = 0; i < 4; ++i) u[i] = store(h2 * k2[i] + y[i]);
    const StateVector k3 = evaluateDerivatives(u, c);
    // k4 = f(h k3 + y)
    for (int i = 0; i < 4; ++i) u[i] = store(h * k3[i] + y[i]);
    const StateVector k4 = evaluateDerivatives(u, c);

    // new = ((k2 + k3) 2 + k1 + k4) h/6 + old; the angles are wrapped once stored.
    StateVector next;
    for (int i = 0; i < 4; ++i)
        next[i] = store(((double{k2[i]} + k3[i]) * 2 + k1[i] + k4[i]) * h6 + y[i]);
    state = {tools::wrapAngle(next[0]), next[1], tools::wrapAngle(next[2]), next[3]};
}

} // namespace pendulum::core
