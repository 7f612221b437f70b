#pragma once
// The handler for errors of a run.
#include "control/program.hpp"

namespace pendulum::control {

// Reports `errorNumber` over the screen and either ends the program (E) or runs parameter
// entry and returns, after which a new run starts.
void recoverFromError(Program& program, int errorNumber);

} // namespace pendulum::control
