#pragma once
// The modal screens opened from the run loop.
#include "control/program.hpp"

namespace pendulum::control {

// Key T: the percentage energy change of both trajectories, until a key.
void checkEnergy(Program& program);
// Key H: the command list, until a key; then the main screen is drawn anew.
void showHelp(Program& program);
// Key N (and restart after an error): the five questions; stores the accepted answers.
void enterParameters(Program& program);
// The main program's error handler: reports `errorNumber` over the screen and either
// ends the program (E) or runs parameter entry and returns, after which a new run starts.
void recoverFromError(Program& program, int errorNumber);

} // namespace pendulum::control
