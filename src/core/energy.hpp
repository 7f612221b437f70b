#pragma once
// The energy of one trajectory and its change since the start of the run. The pendulum
// has no friction, so any change is error of the integration.
//
// Potential energy is counted from the lowest level the lower mass can reach,
// length1 + length2 below the pivot, for both masses.
#include "core/pendulum.hpp"

namespace pendulum::core {

struct TrajectoryEnergy {
    float kinetic = 0;
    float potential = 0;
};

TrajectoryEnergy measureEnergy(const PendulumState& state, const PendulumParameters& p);

// (V - K0 - startPotential + K) x 100 / K0, the change of total energy as a percentage of
// the start kinetic energy. NumberedError 11 when K0 is 0, 6 on overflow.
float energyChangePercent(const TrajectoryEnergy& now, float startKinetic, float startPotential);

} // namespace pendulum::core
