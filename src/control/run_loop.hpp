#pragma once
// The run: per-run initialisation and the inner loop with its single-key commands.
#include "control/program.hpp"

namespace pendulum::control {

// Per-run initialisation: trajectories, controls, coefficients, drawing window, screen.
// The program's runs start hanging down (core::hangingStart); a lab capture may give
// another start.
void startRun(Program& program);
void startRun(Program& program, const core::RunStart& start);

// Whether the program can draw with the horizontal scale factor `xScale`: a run with the
// built-in start values, its main screen and the parameter screen can all set their
// logical windows, whose horizontal extents are divided by it.
bool drawsWith(float xScale);

// What a pass's command asks of the loop.
enum class PassOutcome { Continue, NewRun };

// One pass: two steps, the drawing, one key read, the command, the idle.
PassOutcome runPass(Program& program);

// The command of a key (after upper-casing a..z); returns NewRun after N.
PassOutcome dispatchKey(Program& program, console::Key commandKey);

// The pause of key P and its restore.
void pause(Program& program);
// The step display of keys 2 and 5, after the new step size was stored.
void stepSizeChanged(Program& program);

// The main program's error handler, as the run loop calls it.
using ErrorHandler = void (*)(Program& program, int errorNumber);

// Enters `handler` for an error of a run. A numbered error raised while the handler is
// active is not handled again: the program ends with status 1 and a report naming both
// errors, which is also printed below the screen's last line of text.
void handleRunError(Program& program, int errorNumber, ErrorHandler handler);

} // namespace pendulum::control
