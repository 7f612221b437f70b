#pragma once
// The energy report of key T.
#include "control/program.hpp"

namespace pendulum::control {

// The percentage energy change of both trajectories, until a key.
void checkEnergy(Program& program);

} // namespace pendulum::control
