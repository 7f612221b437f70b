#pragma once
// The command list of key H.
#include "control/program.hpp"

namespace pendulum::control {

// The command list, until a key; then the main screen is drawn anew.
void showHelp(Program& program);

} // namespace pendulum::control
