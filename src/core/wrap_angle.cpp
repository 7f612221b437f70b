// The angle wrap into [0, twoPi].
//
// Each addition or subtraction is rounded to single precision, as the angle is stored.
// In a run an angle moves by a fraction of a turn per step, so the loops make one pass at
// most; an extreme step size can leave an angle millions of turns out. Only where one more
// addition or subtraction of twoPi rounds back to the same value, so that the loop could
// never end, is the angle reduced by a remainder in double precision; the loops then go on
// from there.
//
// Many turns are taken at once, with the very result the turns one at a time would give:
// while an angle and the angle one turn nearer to 0 lie between the same two powers of 2,
// the singles there are evenly spaced and each turn moves the angle by the same amount,
// twoPi rounded to that spacing. So a run of such turns is one multiplication, exact in
// double precision, and a million turns cost a few dozen steps.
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

// From here on the spacing of the singles is so coarse that twoPi is never halfway between
// two of them, so a turn has one rounding whatever the angle's last digit.
constexpr float manyTurnsFrom = 16.0f;

// A positive angle of at least manyTurnsFrom after as many turns towards 0 (each rounded
// to single) as keep it and the next difference between the same powers of 2; at least
// one turn. The same as turns one at a time, and exact in double: wherever a turn moves
// the angle at all, the angle is at most 2^27.
float afterTurnsDown(float angle) {
    const double a = angle;
    int exponent = 0;
    std::frexp(a, &exponent);
    const double low = std::ldexp(1.0, exponent - 1);     // the power of 2 at or below a
    const double spacing = std::ldexp(1.0, exponent - 24); // of the singles from low on
    const double period = twoPi;
    // One turn: twoPi rounded to the spacing, as a - twoPi rounds onto it.
    const double turn = std::nearbyint(period / spacing) * spacing;
    if (a - period < low || turn == 0)
        return static_cast<float>(a - period); // the next difference falls below low
    // Turns 0 to k all start from an angle whose difference stays at or above low.
    double k = std::floor((a - period - low) / turn);
    while (a - (k + 1) * turn - period >= low) ++k;
    while (a - k * turn - period < low) --k;
    return static_cast<float>(a - (k + 1) * turn);
}

// One or more turns of an angle beyond twoPi towards the interval, as one at a time would.
float turnedDown(float angle) {
    if (angle >= manyTurnsFrom) return afterTurnsDown(angle);
    return static_cast<float>(static_cast<double>(angle) - static_cast<double>(twoPi));
}

// The same for a negative angle: rounding to nearest is symmetric about 0.
float turnedUp(float angle) {
    if (angle <= -manyTurnsFrom) return -afterTurnsDown(-angle);
    return static_cast<float>(static_cast<double>(angle) + static_cast<double>(twoPi));
}

} // namespace

float wrapAngle(float angle) {
    // The simulation reports a non-finite value as an overflow before it gets here. Should
    // one arrive all the same, it is returned unchanged rather than looping for ever.
    if (!std::isfinite(angle))
        return angle;
    while (angle < 0) {
        const float sum = turnedUp(angle);
        angle = sum == angle ? reduced(angle) : sum;
    }
    while (angle > twoPi) {
        const float difference = turnedDown(angle);
        angle = difference == angle ? reduced(angle) : difference;
    }
    return angle;
}

} // namespace pendulum::core
