#pragma once
// The parameter screen of key N and of a restart after an error.
#include "control/program.hpp"

namespace pendulum::control {

// The five questions; stores the accepted answers.
void enterParameters(Program& program);

} // namespace pendulum::control
