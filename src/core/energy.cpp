// The energy of a trajectory, built up in the stored steps of the energy check, and its
// change since the start of the run.
#include "core/energy.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace pendulum::core {

TrajectoryEnergy measureEnergy(const PendulumState& state, const PendulumParameters& p) {
    const double m1 = p.mass1, m2 = p.mass2, l1 = p.length1, l2 = p.length2, g = p.gravity;
    const double theta1 = state.theta1, omega1 = state.omega1;
    const double theta2 = state.theta2, omega2 = state.omega2;

    // Kinetic energy: each mass's share, then the coupling of the two rods.
    float k = store(0.5 * m1 * l1 * l1 * omega1 * omega1);
    k = store(0.5 * m2 * l1 * l1 * omega1 * omega1 + k);
    k = store(0.5 * m2 * l2 * l2 * omega2 * omega2 + k);
    k = store(std::cos(theta1 - theta2) * m2 * l1 * l2 * omega1 * omega2 + k);

    // Potential energy above the lowest level the lower mass can reach, length1 + length2
    // below the pivot: first the upper mass, then the lower one.
    float v = store(((1 - std::cos(theta1)) * l1 + l2) * m1 * g);
    v = store(((1 - std::cos(theta1)) * l1 + (1 - std::cos(theta2)) * l2) * m2 * g + v);
    return {k, v};
}

float energyChangePercent(const TrajectoryEnergy& now, float startKinetic, float startPotential) {
    const double k0 = startKinetic;
    // (V - K0 - startPotential + K) 100 / K0
    return store(divide((double{now.potential} - k0 - startPotential + now.kinetic) * 100, k0));
}

} // namespace pendulum::core
