// The angle wrap into [0, twoPi].
//
// Each addition or subtraction is rounded to single precision, as the angle is stored.
// In a run an angle moves by a fraction of a turn per step, so the loops make one pass at
// most. An angle many turns away (only an extreme step size gives one) is first reduced
// by a remainder in double precision: the loops alone would take millions of passes, and
// once one more addition or subtraction of twoPi rounds back to the same value they could
// never end. The loops then finish the job.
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

// Beyond this many turns from the interval the remainder does the reduction.
constexpr double turnsByLoop = 16;

} // namespace

float wrapAngle(float angle) {
    // The simulation reports a non-finite value as an overflow before it gets here. Should
    // one arrive all the same, it is returned unchanged rather than looping for ever.
    if (!std::isfinite(angle))
        return angle;
    const double period = twoPi;
    if (std::fabs(static_cast<double>(angle)) > turnsByLoop * period)
        angle = reduced(angle);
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
