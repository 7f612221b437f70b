#pragma once
// The parameter screen of key N and of a restart after an error.
#include "control/program.hpp"

namespace pendulum::control {

// The five questions; stores the accepted answers.
void enterParameters(Program& program);

// The half width of the parameter screen's logical window, tools::dialogueHalfWidth /
// xScale; NumberedError 6 or 11 when the factor gives none.
float dialogueWindowHalfWidth(float xScale);

} // namespace pendulum::control
