// The main program: start-up, then one run after another.
//
// The run-wide error trap stands before anything else is done: a numbered error raised
// by the program's own work (the integration, the drawing, the commands and the screens
// they open) abandons the run where it stood and enters recoverFromError, which either
// ends the program or takes new parameters; a new run then starts. Routines of the tools
// module handle their own errors.
#include "control/program.hpp"

#include "base/errors.hpp"

#include "control/run_error_recovery.hpp"
#include "control/run_loop.hpp"
#include "tools/set_up.hpp"

namespace pendulum::control {

namespace {

// Display set-up and the start values; the first run starts at once with them.
void startUp(Program& program) {
    // A stored factor that the built-in first run or the parameter screen cannot draw
    // with would end every start in the overflow report: the set-up asks for the settings
    // again instead. Start values from the command line play no part: a run they make
    // overflow goes to the recovery, whose parameter screen the factor can draw.
    tools::setUpDisplay(program.console, program.video, program.geometry, program.directory,
                        drawsWith);
    program.parameters = program.startParameters;
}

} // namespace

void run(Program& program) {
    bool startedUp = false;
    for (;;) {
        try {
            if (!startedUp) {
                // An error escaping the set-up is recovered like any other, and the
                // program goes on with a run rather than setting up again.
                startedUp = true;
                startUp(program);
            }
            startRun(program);
            while (runPass(program) == PassOutcome::Continue) {
            }
        } catch (const base::NumberedError& error) {
            handleRunError(program, error.number(), recoverFromError);
        }
    }
}

} // namespace pendulum::control
