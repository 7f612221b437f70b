// The main program's error handler. It reports the error over whatever the screen shows
// (nothing is cleared: the frozen pendulums and trace stay visible), waits for a key, and
// either ends the program (E) or lets the user enter different values, after which the
// caller starts a new run.
//
// It catches nothing itself: an error raised while it is active (during its key wait or
// its parameter entry) travels on to the caller, which ends the program.
#include "control/run_error_recovery.hpp"

#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "console/keys.hpp"
#include "control/parameter_entry.hpp"
#include "tools/video_settings.hpp"
#include "tools/wait_for_key.hpp"

namespace pendulum::control {
namespace {

constexpr std::string_view overflowReport = "--  Overflow !!!";
constexpr std::string_view otherErrorReport = "Unrecoverable error =";
constexpr std::string_view selectDifferentValues = "  --  Select different values.";
constexpr std::string_view endOrRestartPrompt =
    "--  Press 'E' to END  --  any other key to restart  --";
constexpr int reportRow = 3;

} // namespace

void recoverFromError(Program& program, int errorNumber) {
    console::Console& console = program.console;

    console.locate(reportRow, 1);
    if (errorNumber == base::error::overflow) {
        console.print(overflowReport);
    } else {
        console.print(otherErrorReport);
        console.printInteger(errorNumber);
    }
    console.print(selectDifferentValues, console::LineEnd::Yes);

    // The bottom row takes no line end: it would scroll the report away.
    console.locate(tools::statusRow(program.geometry), tools::statusColumn);
    console.print(endOrRestartPrompt);

    if (tools::waitForKey(console).upperCased() == console::Key::character('E'))
        console.endProgram();

    enterParameters(program);
}

} // namespace pendulum::control
