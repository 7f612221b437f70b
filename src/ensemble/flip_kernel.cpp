// The map's kernel: fourth-order Runge-Kutta steps of many starts at once, in Highway's
// SIMD lanes, compiled once for every target (SSSE3, SSE4, AVX2, AVX-512, or portable
// emulation) and dispatched at run time to the best the processor has.
//
// Every lane does the same IEEE operations in the same order: separate multiplies and
// adds (never a fused multiply-add, which some targets have and others not), exact
// division, and a sine and cosine of our own from those operations alone. So a start's
// flip time is the same bits in any lane, on any target, whatever else runs beside it.
//
// This file is compiled once per target by Highway's foreach_target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ensemble/flip_kernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/aligned_allocator.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "core/sine_cosine.hpp"
#include "ensemble/flip_kernel.hpp"
#include "ensemble/kernel_targets.hpp"

HWY_BEFORE_NAMESPACE();
namespace pendulum::ensemble::detail::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The constants of the sine and cosine of one precision. The argument is reduced by the
// nearest multiple n of pi/2, with pi/2 split into three parts so that x - n pi/2 keeps
// its precision for the arguments the map meets (a few times pi), then minimax
// polynomials on [-pi/4, pi/4] and the quadrant n mod 4 pick and sign the result.
template <class T> struct Trigonometry;

template <> struct Trigonometry<float> {
    static constexpr float twoOverPi = 0.636619772367581343f;
    static constexpr float roundingShift = 0x1.8p23f; // adding it rounds to an integer
    // pi/2 in three parts, the first two short enough that n times them is exact.
    static constexpr float halfPi1 = 1.5703125f;
    static constexpr float halfPi2 = 4.837512969970703125e-4f;
    static constexpr float halfPi3 = 7.54978995489188216e-8f;
    // sin x = x + x^3 (S1 + S2 x^2 + S3 x^4), cos x = 1 - x^2/2 + x^4 (C1 + C2 x^2 + C3 x^4).
    static constexpr float sine[] = {-1.6666654611e-1f, 8.3321608736e-3f, -1.9515295891e-4f};
    static constexpr float cosine[] = {4.166664568298827e-2f, -1.388731625493765e-3f,
                                       2.443315711809948e-5f};
};

template <> struct Trigonometry<double> {
    static constexpr double twoOverPi = core::trigonometry::twoOverPi;
    static constexpr double roundingShift = core::trigonometry::roundingShift;
    static constexpr double halfPi1 = core::trigonometry::halfPi1;
    static constexpr double halfPi2 = core::trigonometry::halfPi2;
    static constexpr double halfPi3 = core::trigonometry::halfPi2Tail;
    static constexpr double sine[] = {core::trigonometry::s1, core::trigonometry::s2,
                                      core::trigonometry::s3, core::trigonometry::s4,
                                      core::trigonometry::s5, core::trigonometry::s6};
    static constexpr double cosine[] = {core::trigonometry::c1, core::trigonometry::c2,
                                        core::trigonometry::c3, core::trigonometry::c4,
                                        core::trigonometry::c5, core::trigonometry::c6};
};

// c[0] + z (c[1] + z (c[2] + ...)), by Horner's rule.
template <class D, class V, std::size_t N>
HWY_INLINE V horner(D d, V z, const hn::TFromD<D> (&c)[N]) {
    V sum = hn::Set(d, c[N - 1]);
    for (std::size_t i = N - 1; i-- > 0;)
        sum = hn::Add(hn::Set(d, c[i]), hn::Mul(z, sum));
    return sum;
}

template <class V> struct SineCosine {
    V sine, cosine;
};

template <class D, class V = hn::Vec<D>> HWY_INLINE SineCosine<V> sineCosine(D d, V x) {
    using T = hn::TFromD<D>;
    using K = Trigonometry<T>;
    const hn::RebindToUnsigned<D> du;
    // n = x 2/pi rounded to nearest; its low bits stay in the mantissa of the shifted value.
    const V shifted = hn::Add(hn::Mul(x, hn::Set(d, K::twoOverPi)), hn::Set(d, K::roundingShift));
    const V n = hn::Sub(shifted, hn::Set(d, K::roundingShift));
    // r = x - n pi/2
    V r = hn::Sub(x, hn::Mul(n, hn::Set(d, K::halfPi1)));
    r = hn::Sub(r, hn::Mul(n, hn::Set(d, K::halfPi2)));
    r = hn::Sub(r, hn::Mul(n, hn::Set(d, K::halfPi3)));
    const V z = hn::Mul(r, r);
    // sin r = r + r z P(z)
    const V sine = hn::Add(r, hn::Mul(hn::Mul(r, z), horner(d, z, K::sine)));
    // cos r = (1 - z/2) + z^2 Q(z)
    const V cosine = hn::Add(hn::Sub(hn::Set(d, T{1}), hn::Mul(hn::Set(d, T{0.5}), z)),
                             hn::Mul(hn::Mul(z, z), horner(d, z, K::cosine)));
    // Odd quadrants swap sine and cosine; quadrants 2 and 3 negate the sine, 1 and 2 the
    // cosine.
    const auto quadrant = hn::BitCast(du, shifted);
    constexpr int signShift = sizeof(T) * 8 - 2;
    const auto one = hn::Set(du, 1), two = hn::Set(du, 2);
    const auto swap = hn::RebindMask(d, hn::Eq(hn::And(quadrant, one), one));
    const V sineSign = hn::BitCast(d, hn::ShiftLeft<signShift>(hn::And(quadrant, two)));
    const V cosineSign =
        hn::BitCast(d, hn::ShiftLeft<signShift>(hn::And(hn::Add(quadrant, one), two)));
    return {hn::Xor(hn::IfThenElse(swap, cosine, sine), sineSign),
            hn::Xor(hn::IfThenElse(swap, sine, cosine), cosineSign)};
}

// The equations' products in every lane.
template <class D> struct LaneProducts {
    using V = hn::Vec<D>;
    V upperGravity, lowerOnUpperGravity, lowerGravity, upperInertia, lowerOnUpperInertia,
        couplingInertia, negativeCouplingInertia, lowerInertia, reducedLowerInertia,
        negativeReducedLowerInertia;

    LaneProducts(D d, const MotionProducts& p) {
        using T = hn::TFromD<D>;
        upperGravity = hn::Set(d, static_cast<T>(p.upperGravity));
        lowerOnUpperGravity = hn::Set(d, static_cast<T>(p.lowerOnUpperGravity));
        lowerGravity = hn::Set(d, static_cast<T>(p.lowerGravity));
        upperInertia = hn::Set(d, static_cast<T>(p.upperInertia));
        lowerOnUpperInertia = hn::Set(d, static_cast<T>(p.lowerOnUpperInertia));
        couplingInertia = hn::Set(d, static_cast<T>(p.couplingInertia));
        negativeCouplingInertia = hn::Neg(couplingInertia);
        lowerInertia = hn::Set(d, static_cast<T>(p.lowerInertia));
        reducedLowerInertia = hn::Set(d, static_cast<T>(p.reducedLowerInertia));
        negativeReducedLowerInertia = hn::Neg(reducedLowerInertia);
    }
};

// A state of the lanes: angles in radians, angular velocities in radians per second.
template <class V> struct LaneState {
    V theta1, omega1, theta2, omega2;
};

template <class V> struct Accelerations {
    V alpha1, alpha2; // radians per second squared
};

// The equations of motion, in the order the program evaluates them, with d = theta2 - theta1:
//   N1 = (couplingInertia w2 w2 sin d - sin t1 upperGravity)
//      + (lowerOnUpperInertia w1 w1 sin d + sin t2 lowerOnUpperGravity) cos d
//   D1 = upperInertia - cos d lowerOnUpperInertia cos d
//   N2 = (-couplingInertia w1 w1 sin d - sin t2 lowerGravity)
//      + (-reducedLowerInertia w2 w2 sin d + sin t1 lowerGravity) cos d
//   D2 = lowerInertia - cos d reducedLowerInertia cos d
// and alpha1 = N1 / D1, alpha2 = N2 / D2. sin t2 comes from the sines and cosines of t1
// and d: sin(t1 + d) = sin t1 cos d + cos t1 sin d.
template <class D, class V = hn::Vec<D>>
HWY_INLINE Accelerations<V> accelerations(D d, const LaneState<V>& y, const LaneProducts<D>& k) {
    const SineCosine<V> difference = sineCosine(d, hn::Sub(y.theta2, y.theta1));
    const SineCosine<V> upper = sineCosine(d, y.theta1);
    const V s = difference.sine, c = difference.cosine;
    const V sin1 = upper.sine;
    const V sin2 = hn::Add(hn::Mul(upper.sine, c), hn::Mul(upper.cosine, s));
    const V w1w1s = hn::Mul(hn::Mul(y.omega1, y.omega1), s);
    const V w2w2s = hn::Mul(hn::Mul(y.omega2, y.omega2), s);
    const V n1 = hn::Add(
        hn::Sub(hn::Mul(k.couplingInertia, w2w2s), hn::Mul(sin1, k.upperGravity)),
        hn::Mul(hn::Add(hn::Mul(k.lowerOnUpperInertia, w1w1s), hn::Mul(sin2, k.lowerOnUpperGravity)),
                c));
    const V d1 = hn::Sub(k.upperInertia, hn::Mul(hn::Mul(c, k.lowerOnUpperInertia), c));
    const V n2 = hn::Add(
        hn::Sub(hn::Mul(k.negativeCouplingInertia, w1w1s), hn::Mul(sin2, k.lowerGravity)),
        hn::Mul(hn::Add(hn::Mul(k.negativeReducedLowerInertia, w2w2s), hn::Mul(sin1, k.lowerGravity)),
                c));
    const V d2 = hn::Sub(k.lowerInertia, hn::Mul(hn::Mul(c, k.reducedLowerInertia), c));
    return {hn::Div(n1, d1), hn::Div(n2, d2)};
}

template <class D> struct StepSizes {
    using V = hn::Vec<D>;
    V full, half, sixth, two;
    StepSizes(D d, double step) {
        using T = hn::TFromD<D>;
        full = hn::Set(d, static_cast<T>(step));
        half = hn::Set(d, static_cast<T>(step / 2));
        sixth = hn::Set(d, static_cast<T>(step / 6));
        two = hn::Set(d, T{2});
    }
};

// y + h k, for the state and a slope (dtheta1, domega1, dtheta2, domega2).
template <class V>
HWY_INLINE LaneState<V> along(const LaneState<V>& y, V h, V dTheta1, const Accelerations<V>& a,
                              V dTheta2) {
    return {hn::Add(hn::Mul(h, dTheta1), y.theta1), hn::Add(hn::Mul(h, a.alpha1), y.omega1),
            hn::Add(hn::Mul(h, dTheta2), y.theta2), hn::Add(hn::Mul(h, a.alpha2), y.omega2)};
}

// ((k2 + k3) 2 + k1 + k4) h/6 + y, for one component.
template <class V> HWY_INLINE V combined(V y, V k1, V k2, V k3, V k4, V two, V sixth) {
    return hn::Add(hn::Mul(hn::Add(hn::Add(hn::Mul(hn::Add(k2, k3), two), k1), k4), sixth), y);
}

// One classical Runge-Kutta step of the lanes.
template <class D, class V = hn::Vec<D>>
HWY_INLINE LaneState<V> rungeKuttaStep(D d, const LaneState<V>& y, const LaneProducts<D>& k,
                                       const StepSizes<D>& h) {
    // k1 = f(y)
    const Accelerations<V> a1 = accelerations(d, y, k);
    // k2 = f(y + h/2 k1)
    const LaneState<V> u = along(y, h.half, y.omega1, a1, y.omega2);
    const Accelerations<V> a2 = accelerations(d, u, k);
    // k3 = f(y + h/2 k2)
    const LaneState<V> v = along(y, h.half, u.omega1, a2, u.omega2);
    const Accelerations<V> a3 = accelerations(d, v, k);
    // k4 = f(y + h k3)
    const LaneState<V> w = along(y, h.full, v.omega1, a3, v.omega2);
    const Accelerations<V> a4 = accelerations(d, w, k);
    return {combined(y.theta1, y.omega1, u.omega1, v.omega1, w.omega1, h.two, h.sixth),
            combined(y.omega1, a1.alpha1, a2.alpha1, a3.alpha1, a4.alpha1, h.two, h.sixth),
            combined(y.theta2, y.omega2, u.omega2, v.omega2, w.omega2, h.two, h.sixth),
            combined(y.omega2, a1.alpha2, a2.alpha2, a3.alpha2, a4.alpha2, h.two, h.sixth)};
}

// Whether a rod has flipped: its angle is beyond pi either way.
template <class D, class V = hn::Vec<D>>
HWY_INLINE auto flipped(D d, const LaneState<V>& y, FlipRule rule) {
    const V pi = hn::Set(d, static_cast<hn::TFromD<D>>(std::numbers::pi));
    switch (rule) {
    case FlipRule::upper:
        return hn::Gt(hn::Abs(y.theta1), pi);
    case FlipRule::lower:
        return hn::Gt(hn::Abs(y.theta2), pi);
    case FlipRule::either:
        break;
    }
    return hn::Gt(hn::Max(hn::Abs(y.theta1), hn::Abs(y.theta2)), pi);
}

template <class T> bool flippedOne(T theta1, T theta2, FlipRule rule) {
    const T pi = static_cast<T>(std::numbers::pi);
    const bool upper = std::abs(theta1) > pi, lower = std::abs(theta2) > pi;
    return rule == FlipRule::upper ? upper : rule == FlipRule::lower ? lower : upper || lower;
}

// Steps between two looks at `cancel` at most.
constexpr std::int64_t stepsBetweenLooks = 1024;

template <class T>
bool integrate(const KernelSettings& settings, const StartList& starts,
               const std::atomic<bool>* cancel) {
    using D = hn::ScalableTag<T>;
    using V = hn::Vec<D>;
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const LaneProducts<D> products(d, settings.products);
    const StepSizes<D> sizes(d, settings.step);
    const FlipRule rule = settings.flip;

    // The lanes' states between runs of steps, the start each lane integrates (or none),
    // and its steps so far.
    auto theta1 = hwy::AllocateAligned<T>(lanes), omega1 = hwy::AllocateAligned<T>(lanes),
         theta2 = hwy::AllocateAligned<T>(lanes), omega2 = hwy::AllocateAligned<T>(lanes);
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> start(lanes, none);
    std::vector<std::int64_t> steps(lanes, 0);
    std::size_t nextStart = 0;
    // A lane without a start stays at rest hanging down, which never flips.
    const auto refill = [&](std::size_t lane) {
        const bool any = nextStart < starts.count;
        start[lane] = any ? nextStart : none;
        theta1[lane] = any ? static_cast<T>(starts.theta1[nextStart]) : T{0};
        theta2[lane] = any ? static_cast<T>(starts.theta2[nextStart]) : T{0};
        omega1[lane] = omega2[lane] = T{0};
        steps[lane] = 0;
        nextStart += any ? 1 : 0;
    };
    for (std::size_t lane = 0; lane < lanes; ++lane)
        refill(lane);

    for (;;) {
        // Run until a lane flips, or the lane nearest its end reaches it.
        std::int64_t limit = stepsBetweenLooks;
        bool anyBusy = false;
        for (std::size_t lane = 0; lane < lanes; ++lane)
            if (start[lane] != none) {
                anyBusy = true;
                limit = std::min(limit, settings.maxSteps - steps[lane]);
            }
        if (!anyBusy)
            return true;
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return false;

        LaneState<V> y{hn::Load(d, theta1.get()), hn::Load(d, omega1.get()),
                       hn::Load(d, theta2.get()), hn::Load(d, omega2.get())};
        std::int64_t taken = 0;
        while (taken < limit) {
            y = rungeKuttaStep(d, y, products, sizes);
            ++taken;
            if (!hn::AllFalse(d, flipped(d, y, rule)))
                break;
        }
        hn::Store(y.theta1, d, theta1.get());
        hn::Store(y.omega1, d, omega1.get());
        hn::Store(y.theta2, d, theta2.get());
        hn::Store(y.omega2, d, omega2.get());

        for (std::size_t lane = 0; lane < lanes; ++lane) {
            if (start[lane] == none)
                continue;
            steps[lane] += taken;
            if (flippedOne(theta1[lane], theta2[lane], rule)) {
                starts.flipTimes[start[lane]] =
                    static_cast<float>(static_cast<double>(steps[lane]) * settings.step);
                refill(lane);
            } else if (steps[lane] >= settings.maxSteps) {
                starts.flipTimes[start[lane]] = std::numeric_limits<float>::infinity();
                refill(lane);
            }
        }
    }
}

bool IntegrateSingle(const KernelSettings& settings, const StartList& starts,
                     const std::atomic<bool>* cancel) {
    return integrate<float>(settings, starts, cancel);
}

bool IntegrateDouble(const KernelSettings& settings, const StartList& starts,
                     const std::atomic<bool>* cancel) {
    return integrate<double>(settings, starts, cancel);
}

} // namespace pendulum::ensemble::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pendulum::ensemble {
namespace detail {

HWY_EXPORT(IntegrateSingle);
HWY_EXPORT(IntegrateDouble);

bool integrateStarts(const KernelSettings& settings, const StartList& starts,
                     const std::atomic<bool>* cancel) {
    if (settings.precision == Precision::single)
        return HWY_DYNAMIC_DISPATCH(IntegrateSingle)(settings, starts, cancel);
    return HWY_DYNAMIC_DISPATCH(IntegrateDouble)(settings, starts, cancel);
}

} // namespace detail

std::vector<KernelTarget> kernelTargets() {
    std::vector<KernelTarget> targets;
    for (const std::int64_t id : hwy::SupportedAndGeneratedTargets())
        targets.push_back({id, hwy::TargetName(id)});
    std::sort(targets.begin(), targets.end(),
              [](const KernelTarget& a, const KernelTarget& b) { return a.id < b.id; });
    return targets;
}

void pinKernelTarget(std::int64_t id) {
    hwy::SetSupportedTargetsForTest(id);
}

} // namespace pendulum::ensemble
#endif
