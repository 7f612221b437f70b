// The angle wrap into [0, twoPi].
//
// Each addition or subtraction is rounded to single precision, as the angle is stored.
// In a run an angle moves by a fraction of a turn per step, so the loops make one pass at
// most; an extreme step size can leave an angle millions of turns out, and the loops then
// take millions of passes, once, before such a run overflows. Only where one more addition
// or subtraction of twoPi rounds back to the same value, so that the loop could never end,
// is the angle reduced by a remainder in double precision; the loops then go on from there.
#include "core/wrap_angle.hpp"

#include <cmath>

namespace pendulum::core {

namespace {

// The angle reduced into [-twoPi, twoPi] by an exact remainder, rounded to single. A
// remainder of -0 becomes +0, so the wrap never answers -0 for a huge negative angle.
float reduced(float angle) {
    return static_cast<float>(std::fmod(static_cast<double>(angle), static_cast<double>(twoPi))) +
           0.0f;
}

} // namespace

float wrapAngle(float angle) {
    // The simulation reports a non-finite value as an overflow before it gets here. Should
    // one arrive all the same, it is returned unchanged rather than looping for ever.
    if (!std::isfinite(angle))
        return angle;
    const double period = twoPi;
    while (angle < 0) {
        const float sum = static_cast<float>(angle + period);
        angle = sum == angle ? reduced(angle) : sum;
    }
    while (angle > twoPi) {
        const float difference = static_cast<float>(angle - period);
        angle = difference == angle ? reduced(angle) : difference;
    }
    return angle;
}

} // namespace pendulum::core
