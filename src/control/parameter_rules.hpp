#pragma once
// What the parameter screen admits and how it stores an accepted answer: one place for
// the screen and for the same values given on the command line.
//
// The rods and masses must stay positive: the equations of motion divide by quantities
// that vanish with them. The step size must be positive. The two start velocities are
// never refused: zero and negative values are valid starts.
#include "core/numeric.hpp"
#include "core/pendulum.hpp"

namespace pendulum::control {

// A ratio of length 2 to length 1 (or of mass 2 to mass 1) is refused when the product
// it gives is not above 0.
inline bool ratioRefused(float ratio, float base) {
    return double(ratio) * base <= 0;
}
inline bool stepSizeRefused(float stepSize) {
    return stepSize <= 0;
}

// length2 = ratio x length1, mass2 = ratio x mass1.
inline float scaledByRatio(float ratio, float base) {
    return core::store(double(ratio) * base);
}

// The spacing of the two start velocities, kept when the first one changes.
inline float velocityOffsetOf(const core::PendulumParameters& p) {
    return core::store(double(p.otherInitialVelocity) - double(p.initialVelocity));
}
// The other velocity the screen suggests after the first one was answered.
inline float suggestedOtherVelocity(float initialVelocity, float velocityOffset) {
    return core::store(double(initialVelocity) + double(velocityOffset));
}

} // namespace pendulum::control
