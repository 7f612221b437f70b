#pragma once
// Sine and cosine for the equations of motion, on one double or on a pair of doubles.
//
// The two trajectories of a run are advanced together, one in each lane of a pair, and
// the result must be the same to the last bit as advancing each alone. The standard
// library's sine is a call per value and has no two-lane form, so the equations use this
// one, written once for both shapes: the same operations in the same order, lane by lane.
//
// Method: the argument is reduced by the nearest multiple n of pi/2, with pi/2 split into
// three parts (33 + 33 + 53 bits) so that the reduced value x - n pi/2 keeps its precision
// and carries a tail; then the minimax polynomials of sine and cosine on [-pi/4, pi/4]
// (those of the freely distributable fdlibm) and the quadrant n mod 4 pick and sign the
// result. The error is within one unit in the last place of a double, so a value rounded
// to single differs from the rounded standard sine only when the exact sine lies within
// that unit of a boundary between two singles (none does among millions of arguments
// tried). Beyond `reach` the argument is handed to std::sin and std::cos.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "core/bit_cast.hpp"

namespace pendulum::core {

// Two doubles, one per trajectory: an SSE2 register on every x86-64; elsewhere the compiler
// may keep the lanes apart, with the same operations on each.
using DoublePair = double __attribute__((vector_size(16)));
using BitsPair = std::uint64_t __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

template <class Real> struct SineCosine {
    Real sine;
    Real cosine;
};

namespace trigonometry {

// Up to here n pi/2 splits exactly into the three parts (n below 2^20).
inline constexpr double reach = 0x1p19;

inline constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double halfPi1 = 0x1.921fb544p+0;           // first 33 bits of pi/2
inline constexpr double halfPi2 = 0x1.0b4611a6p-34;          // next 33 bits
inline constexpr double halfPi2Tail = 0x1.3198a2e037073p-69; // pi/2 - halfPi1 - halfPi2
inline constexpr double roundingShift = 0x1.8p52;            // adding it rounds to an integer

// sin x = x + S1 x^3 + ... + S6 x^13, cos x = 1 - x^2/2 + C1 x^4 + ... + C6 x^14 on [-pi/4, pi/4].
inline constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                        s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                        s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
inline constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                        c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                        c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;

// A constant in every lane.
template <class Real> constexpr Real splat(double value) {
    if constexpr (std::is_same_v<Real, double>)
        return value;
    else
        return Real{value, value};
}

inline std::uint64_t bitsOf(double x) {
    return bitCast<std::uint64_t>(x);
}
inline BitsPair bitsOf(DoublePair x) {
    return bitCast<BitsPair>(x);
}
inline double realOf(std::uint64_t x) {
    return bitCast<double>(x);
}
inline DoublePair realOf(BitsPair x) {
    return bitCast<DoublePair>(x);
}

} // namespace trigonometry

// The constants of the method, in every lane.
template <class Real> struct TrigonometryConstants {
    Real half = trigonometry::splat<Real>(0.5), one = trigonometry::splat<Real>(1.0);
    Real twoOverPi = trigonometry::splat<Real>(trigonometry::twoOverPi);
    Real roundingShift = trigonometry::splat<Real>(trigonometry::roundingShift);
    Real halfPi1 = trigonometry::splat<Real>(trigonometry::halfPi1);
    Real halfPi2 = trigonometry::splat<Real>(trigonometry::halfPi2);
    Real halfPi2Tail = trigonometry::splat<Real>(trigonometry::halfPi2Tail);
    Real s1 = trigonometry::splat<Real>(trigonometry::s1),
         s2 = trigonometry::splat<Real>(trigonometry::s2),
         s3 = trigonometry::splat<Real>(trigonometry::s3),
         s4 = trigonometry::splat<Real>(trigonometry::s4),
         s5 = trigonometry::splat<Real>(trigonometry::s5),
         s6 = trigonometry::splat<Real>(trigonometry::s6);
    Real c1 = trigonometry::splat<Real>(trigonometry::c1),
         c2 = trigonometry::splat<Real>(trigonometry::c2),
         c3 = trigonometry::splat<Real>(trigonometry::c3),
         c4 = trigonometry::splat<Real>(trigonometry::c4),
         c5 = trigonometry::splat<Real>(trigonometry::c5),
         c6 = trigonometry::splat<Real>(trigonometry::c6);
};

// The pair constants, read from memory: given their values, the compiler would rebuild a
// pair from its single value at every use, two instructions each time. On x86 the empty asm
// statements hide the values (in SSE registers), so the pairs are built once and then
// loaded. Elsewhere the values stay visible; either way every lane holds the same bits.
inline const TrigonometryConstants<DoublePair>& pairConstants() {
    static const TrigonometryConstants<DoublePair> kept = [] {
        TrigonometryConstants<DoublePair> k;
#if defined(__x86_64__) || defined(__i386__)
        for (DoublePair* field : {&k.half, &k.one, &k.twoOverPi, &k.roundingShift, &k.halfPi1,
                                  &k.halfPi2, &k.halfPi2Tail, &k.s1, &k.s2, &k.s3, &k.s4, &k.s5,
                                  &k.s6, &k.c1, &k.c2, &k.c3, &k.c4, &k.c5, &k.c6})
            asm("" : "+x"(*field));
#endif
        return k;
    }();
    return kept;
}

namespace trigonometry {

#define PENDULUM_INLINE [[gnu::always_inline]] inline

// sin(x + y) for |x + y| <= pi/4, y a tail far below x:
// x + y - x^2 y / 2 + S1 x^3 + x^5 (S2 + S3 x^2 + ... + S6 x^8).
template <class Real>
PENDULUM_INLINE Real sineNearZero(Real x, Real y, const TrigonometryConstants<Real>& k) {
    const Real z = x * x;
    const Real w = z * z;
    const Real v = z * x;
    const Real r = k.s2 + z * (k.s3 + z * k.s4) + z * w * (k.s5 + z * k.s6);
    const Real small = (y - k.half * z * y) + v * k.s1;
    // x + (small + z v r), written so that sin(-0) stays -0.
    return x - (-small - (z * v) * r);
}

// cos(x + y) for |x + y| <= pi/4:
// (1 - x^2 / 2) - x y + x^4 (C1 + C2 x^2 + C3 x^4) + x^10 (C4 + C5 x^2 + C6 x^4),
// the first bracket split so that its rounding error is kept.
template <class Real>
PENDULUM_INLINE Real cosineNearZero(Real x, Real y, const TrigonometryConstants<Real>& k) {
    const Real z = x * x;
    const Real w = z * z;
    const Real halfZ = k.half * z;
    const Real rest = k.one - halfZ;
    const Real small = ((k.one - rest) - halfZ) - x * y;
    const Real r =
        w * (k.c1 + z * (k.c2 + z * k.c3)) + (w * w * z) * (k.c4 + z * (k.c5 + z * k.c6));
    return rest + (small + r);
}

// x - n pi/2 = reduced + tail for the nearest integer n to x 2/pi, and the quadrant n mod 4
// in the low bits of `quadrant`; for |x| <= reach. The tail is far below the reduced value.
template <class Real> struct Reduction {
    Real reduced, tail;
    decltype(bitsOf(Real{})) quadrant;
};

template <class Real>
PENDULUM_INLINE Reduction<Real> reduce(Real x, const TrigonometryConstants<Real>& k) {
    // n rounded to nearest; its low bits stay in the mantissa of the shifted value.
    const Real shifted = x * k.twoOverPi + k.roundingShift;
    const Real n = shifted - k.roundingShift;
    // The first product is exact. The next difference is rounded; the correction holds
    // its rounding error and the last part of pi/2, and becomes the tail.
    const Real exact = x - n * k.halfPi1;
    const Real second = n * k.halfPi2;
    const Real head = exact - second;
    const Real correction = ((exact - head) - second) - n * k.halfPi2Tail;
    return {head, correction, bitsOf(shifted)};
}

// Both, for |x| <= reach, without a branch.
template <class Real>
PENDULUM_INLINE SineCosine<Real> sineCosineWithinReach(Real x,
                                                       const TrigonometryConstants<Real>& k) {
    const Reduction<Real> r = reduce(x, k);
    const auto sinePart = bitsOf(sineNearZero(r.reduced, r.tail, k));
    const auto cosinePart = bitsOf(cosineNearZero(r.reduced, r.tail, k));
    // Odd quadrants swap sine and cosine; quadrants 2 and 3 negate the sine, 1 and 2 the cosine.
    const auto swap = -(r.quadrant & 1);
    const auto sineSign = (r.quadrant & 2) << 62;
    const auto cosineSign = ((r.quadrant + 1) & 2) << 62;
    return {realOf(((cosinePart & swap) | (sinePart & ~swap)) ^ sineSign),
            realOf(((sinePart & swap) | (cosinePart & ~swap)) ^ cosineSign)};
}

// The sine alone, for |x| <= reach: the same value, from one polynomial.
PENDULUM_INLINE double sineWithinReach(double x, const TrigonometryConstants<double>& k) {
    const Reduction<double> r = reduce(x, k);
    const double part =
        r.quadrant & 1 ? cosineNearZero(r.reduced, r.tail, k) : sineNearZero(r.reduced, r.tail, k);
    return r.quadrant & 2 ? -part : part;
}

} // namespace trigonometry

PENDULUM_INLINE SineCosine<double> sineCosine(double x) {
    if (!(std::abs(x) <= trigonometry::reach))
        return {std::sin(x), std::cos(x)};
    return trigonometry::sineCosineWithinReach(x, TrigonometryConstants<double>{});
}

// The sine alone: the same value as sineCosine(x).sine.
PENDULUM_INLINE double sine(double x) {
    if (!(std::abs(x) <= trigonometry::reach))
        return std::sin(x);
    return trigonometry::sineWithinReach(x, TrigonometryConstants<double>{});
}

// Lane by lane exactly the single-value form.
PENDULUM_INLINE SineCosine<DoublePair> sineCosine(DoublePair x) {
    const BitsPair magnitude = trigonometry::bitsOf(x) & ~(BitsPair{1, 1} << 63);
    constexpr std::uint64_t reachBits = bitCast<std::uint64_t>(trigonometry::reach);
    // Finite non-negative doubles order like their bit patterns.
    if (magnitude[0] <= reachBits && magnitude[1] <= reachBits)
        return trigonometry::sineCosineWithinReach(x, pairConstants());
    const SineCosine<double> first = sineCosine(x[0]), second = sineCosine(x[1]);
    return {DoublePair{first.sine, second.sine}, DoublePair{first.cosine, second.cosine}};
}

#undef PENDULUM_INLINE

} // namespace pendulum::core
