#pragma once
// The per-step animation: both pendulums erased and redrawn in their colours, and one
// more bar of the separation trace.
#include "display/main_screen.hpp"

namespace pendulum::display {

// The bob positions of a trajectory.
PendulumImage imageOf(const core::PendulumState& state, const core::PendulumParameters& p);

// Distance of the two images relative to the largest possible with these rod lengths, 0..1.
float separationOf(const PendulumImage& a, const PendulumImage& b,
                   const core::PendulumParameters& p);

// Called once per pass after both trajectories advanced.
void drawStep(console::Console& console, const DrawingContext& context,
              const core::PendulumState& trajectory1, const core::PendulumState& trajectory2,
              AnimationState& animation);

} // namespace pendulum::display
