#pragma once
// The SIMD kernel of the flip-time map (inside the ensemble library): integrates a list
// of starts at rest, a batch of them side by side in the lanes of the widest SIMD target
// the processor has, each lane refilled with the next start as soon as its own start is
// done.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ensemble/map_grid.hpp"

namespace pendulum::ensemble::detail {

// The products of masses, lengths and gravity in the equations of motion.
struct MotionProducts {
    double upperGravity;        // (mass1 + mass2) g length1
    double lowerOnUpperGravity; // mass2 g length1
    double lowerGravity;        // mass2 g length2
    double upperInertia;        // (mass1 + mass2) length1^2
    double lowerOnUpperInertia; // mass2 length1^2
    double couplingInertia;     // mass2 length1 length2
    double lowerInertia;        // mass2 length2^2
    double reducedLowerInertia; // mass2^2 / (mass1 + mass2) length2^2
};

MotionProducts motionProducts(const PendulumConstants& constants);

struct StartList {
    const double* theta1 = nullptr; // start angles, radians
    const double* theta2 = nullptr;
    std::size_t count = 0;
    float* flipTimes = nullptr; // out: one per start, seconds or +infinity
};

struct KernelSettings {
    MotionProducts products{};
    double step = 0;          // seconds
    std::int64_t maxSteps = 0; // steps of a start that never flips
    FlipRule flip = FlipRule::either;
    Precision precision = Precision::single;
};

// Integrates every start of `starts`; false when `cancel` became true first (the flip
// times are then incomplete).
bool integrateStarts(const KernelSettings& settings, const StartList& starts,
                     const std::atomic<bool>* cancel);

} // namespace pendulum::ensemble::detail
