// The equations of motion of the double pendulum and the Runge-Kutta step.
//
// Every formula is evaluated in double, left to right as written, and rounded to single
// wherever its result is kept: the stage input, the four derivatives, s and c, the slopes
// and the new state. The order of the operations is part of the result, so it is spelt
// out as written. A product and a sum are never contracted into one fused multiply-add:
// g++ and clang would do so in C++ wherever the target has the instruction (x86-64-v3,
// every ARM64), so the build passes -ffp-contract=off to this library and to every other
// whose arithmetic gives the program's results (pendulum_pin_arithmetic in CMakeLists.txt).
//
// The arithmetic of a step is written once, for one trajectory in doubles and for the two
// trajectories of a run at once in pairs of doubles, so that both give the same bits. A
// single trajectory stops at the first value that cannot be stored, with the error that
// `store` or `divide` raises. A pair runs to the end and notes whether any value failed;
// it then repeats the step one trajectory after the other, which raises the error exactly
// as two single steps would.
#include "core/pendulum.hpp"

#include <cmath>
#include <cstdint>

#include "core/bit_cast.hpp"
#include "core/numeric.hpp"
#include "core/sine_cosine.hpp"
#include "core/wrap_angle.hpp"

namespace pendulum::core {

namespace {

template <class Real> using Vector = std::array<Real, 4>;

// Rounding for one trajectory: raises the errors at once.
struct RaiseAtOnce {
    static double store(double value) { return core::store(value); }
    static double quotient(double numerator, double denominator) {
        return divide(numerator, denominator);
    }
};

// Rounding for a pair: a value that is not finite after rounding (an overflow, or a
// quotient of a zero denominator) makes `failed` non-zero.
struct NoteFailure {
    DoublePair failed{0, 0};

    DoublePair store(DoublePair value) {
        const DoublePair stored =
            __builtin_convertvector(__builtin_convertvector(value, FloatPair), DoublePair);
        failed += stored - stored; // 0 for a finite value, NaN otherwise
        return stored;
    }
    static DoublePair quotient(DoublePair numerator, DoublePair denominator) {
        return numerator / denominator;
    }
};

// s and c are sines and cosines, always finite; they are rounded without a check.
inline double rounded(double value) {
    return static_cast<float>(value);
}
inline DoublePair rounded(DoublePair value) {
    return __builtin_convertvector(__builtin_convertvector(value, FloatPair), DoublePair);
}

// The sines and cosines of a derivative evaluation.
template <class Real> struct AngleFunctions {
    Real s, c; // sin and cos of theta2 - theta1, rounded to single
    Real sin1; // sin theta1
    Real sin2; // sin theta2
};

// Whether the angles and their difference all lie within the reach of the fast sine:
// |theta2 - theta1| is at most |theta1| + |theta2|, also when both are rounded.
inline bool withinReach(double magnitudes) {
    return magnitudes <= trigonometry::reach;
}

// One trajectory: the difference and theta1 share one pair of lanes.
[[gnu::always_inline]] inline AngleFunctions<double> angleFunctions(double theta1, double theta2) {
    if (!withinReach(std::abs(theta1) + std::abs(theta2))) {
        const SineCosine<double> difference = sineCosine(theta2 - theta1);
        return {rounded(difference.sine), rounded(difference.cosine), sine(theta1), sine(theta2)};
    }
    const SineCosine<DoublePair> both =
        trigonometry::sineCosineWithinReach(DoublePair{theta2 - theta1, theta1}, pairConstants());
    return {rounded(both.sine[0]), rounded(both.cosine[0]), both.sine[1],
            trigonometry::sineWithinReach(theta2, TrigonometryConstants<double>{})};
}

// Two trajectories, one in each lane; lane by lane the same values as above.
[[gnu::always_inline]] inline AngleFunctions<DoublePair> angleFunctions(DoublePair theta1,
                                                                        DoublePair theta2) {
    const BitsPair noSign = ~(BitsPair{1, 1} << 63);
    const DoublePair magnitudes =
        bitCast<DoublePair>(bitCast<BitsPair>(theta1) & noSign) +
        bitCast<DoublePair>(bitCast<BitsPair>(theta2) & noSign);
    if (!(withinReach(magnitudes[0]) && withinReach(magnitudes[1]))) {
        const AngleFunctions<double> first = angleFunctions(theta1[0], theta2[0]);
        const AngleFunctions<double> second = angleFunctions(theta1[1], theta2[1]);
        return {DoublePair{first.s, second.s}, DoublePair{first.c, second.c},
                DoublePair{first.sin1, second.sin1}, DoublePair{first.sin2, second.sin2}};
    }
    const TrigonometryConstants<DoublePair>& k = pairConstants();
    const SineCosine<DoublePair> difference =
        trigonometry::sineCosineWithinReach(theta2 - theta1, k);
    return {rounded(difference.sine), rounded(difference.cosine),
            trigonometry::sineCosineWithinReach(theta1, k).sine,
            trigonometry::sineCosineWithinReach(theta2, k).sine};
}

template <class Real, class Rounding>
[[gnu::always_inline]] inline Vector<Real>
derivatives(const Vector<Real>& input, const MotionCoefficients& k, Rounding& rounding) {
    const Real theta1 = input[0], omega1 = input[1], theta2 = input[2], omega2 = input[3];
    // s and c of the angle difference, second angle minus first, and the sines of both angles.
    const AngleFunctions<Real> f = angleFunctions(theta1, theta2);
    const Real s = f.s, c = f.c, sin1 = f.sin1, sin2 = f.sin2;
    const double couplingInertia = k.couplingInertia;
    const double reducedLowerInertia = k.reducedLowerInertia;
    const double lowerOnUpperInertia = k.lowerOnUpperInertia;
    const double lowerGravity = k.lowerGravity;

    // N1 = (couplingInertia w2 w2 s - sin t1 upperGravity)
    //    + (lowerOnUpperInertia w1 w1 s + sin t2 lowerOnUpperGravity) c
    const Real n1 =
        (couplingInertia * omega2 * omega2 * s - sin1 * double{k.upperGravity}) +
        (lowerOnUpperInertia * omega1 * omega1 * s + sin2 * double{k.lowerOnUpperGravity}) * c;
    // D1 = upperInertia - c lowerOnUpperInertia c
    const Real d1 = double{k.upperInertia} - c * lowerOnUpperInertia * c;
    // N2 = (-couplingInertia w1 w1 s - sin t2 lowerGravity)
    //    + (-reducedLowerInertia w2 w2 s + sin t1 lowerGravity) c
    const Real n2 = (-couplingInertia * omega1 * omega1 * s - sin2 * lowerGravity) +
                    (-reducedLowerInertia * omega2 * omega2 * s + sin1 * lowerGravity) * c;
    // D2 = lowerInertia - c reducedLowerInertia c
    const Real d2 = double{k.lowerInertia} - c * reducedLowerInertia * c;

    return {omega1, rounding.store(rounding.quotient(n1, d1)), omega2,
            rounding.store(rounding.quotient(n2, d2))};
}

// One classical Runge-Kutta step, before the angle wrap.
template <class Real, class Rounding>
Vector<Real> rungeKuttaStep(const Vector<Real>& y, const MotionCoefficients& c, double h, double h2,
                            double h6, Rounding& rounding) {
    Vector<Real> u;
    // k1 = f(y)
    const Vector<Real> k1 = derivatives(y, c, rounding);
    // k2 = f(h/2 k1 + y)
    for (int i = 0; i < 4; ++i)
        u[i] = rounding.store(h2 * k1[i] + y[i]);
    const Vector<Real> k2 = derivatives(u, c, rounding);
    // k3 = f(h/2 k2 + y)
    for (int i = 0; i < 4; ++i)
        u[i] = rounding.store(h2 * k2[i] + y[i]);
    const Vector<Real> k3 = derivatives(u, c, rounding);
    // k4 = f(h k3 + y): the full step
    for (int i = 0; i < 4; ++i)
        u[i] = rounding.store(h * k3[i] + y[i]);
    const Vector<Real> k4 = derivatives(u, c, rounding);
    // new = ((k2 + k3) 2 + k1 + k4) h/6 + old
    Vector<Real> next;
    for (int i = 0; i < 4; ++i)
        next[i] = rounding.store(((k2[i] + k3[i]) * 2 + k1[i] + k4[i]) * h6 + y[i]);
    return next;
}

// The new state from the stored values; the angles are wrapped.
PendulumState wrapped(double theta1, double omega1, double theta2, double omega2) {
    return {core::wrapAngle(static_cast<float>(theta1)), static_cast<float>(omega1),
            core::wrapAngle(static_cast<float>(theta2)), static_cast<float>(omega2)};
}

} // namespace

MotionCoefficients deriveCoefficients(const PendulumParameters& p) {
    return deriveCoefficients(p, hangingStart(p));
}

MotionCoefficients deriveCoefficients(const PendulumParameters& p, const RunStart& start) {
    const double m1 = p.mass1, m2 = p.mass2, l1 = p.length1, l2 = p.length2, g = p.gravity;
    MotionCoefficients c;
    c.lowerOnUpperGravity = store(m2 * g * l1);
    c.lowerGravity = store(m2 * g * l2);
    c.upperGravity = store((m1 + m2) * g * l1);
    c.lowerOnUpperInertia = store(m2 * l1 * l1);
    c.couplingInertia = store(m2 * l1 * l2);
    c.lowerInertia = store(m2 * l2 * l2);
    c.upperInertia = store((m1 + m2) * l1 * l1);
    c.reducedLowerInertia = store(divide(m2, m1 + m2) * m2 * l2 * l2);
    // Kinetic energy: (m1 + m2) l1^2 w1^2 / 2 + m2 l2^2 w2^2 / 2 + m2 l1 l2 w1 w2 cos(t1 - t2).
    // With w2 = 0 both added terms are exactly 0.
    const auto kinetic = [&](const PendulumState& s) {
        const double w1 = s.omega1, w2 = s.omega2;
        return store((m1 + m2) * 0.5 * l1 * l1 * w1 * w1 + m2 * 0.5 * l2 * l2 * w2 * w2 +
                     std::cos(double{s.theta1} - double{s.theta2}) * m2 * l1 * l2 * w1 * w2);
    };
    c.startKineticEnergy1 = kinetic(start.first);
    c.startKineticEnergy2 = kinetic(start.second);
    // Potential energy above the lowest level the lower mass can reach, length1 + length2
    // below the pivot: m1 g (l2 + l1 (1 - cos t1)) + m2 g (l1 (1 - cos t1) + l2 (1 - cos t2)).
    // Hanging down, the upper mass is length2 above that level and the lower one on it.
    const double rise1 = l1 * (1 - std::cos(double{start.first.theta1}));
    const double rise2 = l2 * (1 - std::cos(double{start.first.theta2}));
    c.startPotentialEnergy = store(m1 * g * (l2 + rise1) + m2 * g * (rise1 + rise2));
    return c;
}

RunStart hangingStart(const PendulumParameters& p) {
    return {resetTrajectory(p.initialVelocity), resetTrajectory(p.otherInitialVelocity)};
}

PendulumState resetTrajectory(float velocity) {
    return {0.0f, velocity, 0.0f, 0.0f};
}

StateVector evaluateDerivatives(const StateVector& input, const MotionCoefficients& c) {
    RaiseAtOnce rounding;
    const Vector<double> d =
        derivatives(Vector<double>{input[0], input[1], input[2], input[3]}, c, rounding);
    return {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
            static_cast<float>(d[3])};
}

void advanceTrajectory(PendulumState& state, const MotionCoefficients& c, float step,
                       float halfStep, float sixthStep) {
    RaiseAtOnce rounding;
    const Vector<double> y{state.theta1, state.omega1, state.theta2, state.omega2};
    const Vector<double> next = rungeKuttaStep(y, c, step, halfStep, sixthStep, rounding);
    state = wrapped(next[0], next[1], next[2], next[3]);
}

void advanceBothTrajectories(PendulumState& first, PendulumState& second,
                             const MotionCoefficients& c, float step, float halfStep,
                             float sixthStep) {
    NoteFailure rounding;
    const Vector<DoublePair> y{
        DoublePair{first.theta1, second.theta1}, DoublePair{first.omega1, second.omega1},
        DoublePair{first.theta2, second.theta2}, DoublePair{first.omega2, second.omega2}};
    const Vector<DoublePair> next = rungeKuttaStep(y, c, step, halfStep, sixthStep, rounding);
    if (!(rounding.failed[0] == 0 && rounding.failed[1] == 0)) {
        advanceTrajectory(first, c, step, halfStep, sixthStep);
        advanceTrajectory(second, c, step, halfStep, sixthStep);
        return;
    }
    first = wrapped(next[0][0], next[1][0], next[2][0], next[3][0]);
    second = wrapped(next[0][1], next[1][1], next[2][1], next[3][1]);
}

} // namespace pendulum::core
