// The run: per-run initialisation, and the inner loop that advances both trajectories,
// draws them, reads one key, acts on it and idles.
//
// A pass allocates nothing: a key is a two-byte value, and every text the loop prints is a
// constant.
#include "control/run_loop.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include "base/errors.hpp"

#include "console/keys.hpp"
#include "control/energy_check.hpp"
#include "control/help.hpp"
#include "control/parameter_entry.hpp"
#include "core/numeric.hpp"
#include "display/animation.hpp"
#include "display/main_screen.hpp"
#include "tools/video_settings.hpp"
#include "tools/wait_for_key.hpp"

namespace pendulum::control {

namespace {

constexpr float windowHeightPerLength = 1.3f; // the window's half height over the pendulum's reach
constexpr float bobRadiusDivisor = 40.0f;     // of the window's half height
constexpr float delayStep = 3.0f;             // one press of + or -
constexpr float idlePerDelay = 400.0f;        // idle iterations per unit of delay

namespace text {
constexpr std::string_view pauseLead = "-- ";
constexpr std::string_view pauseCount = "integrations  ";
constexpr std::string_view pausePrompt = "--  Press any key to continue  --";
constexpr std::string_view pauseRestoreLead = "           ";      // 11 blanks
constexpr std::string_view pauseRestoreTail = "                "; // 16 blanks
static_assert(pauseRestoreLead.size() == 11 && pauseRestoreTail.size() == 16);
// The longest pause line, with a count of ten digits and its sign, ends no more than the
// tail's 16 blanks past the restored line.
constexpr std::size_t longestCount = 12; // sign, ten digits, trailing blank
static_assert(pauseLead.size() + longestCount + pauseCount.size() + pausePrompt.size() <=
              pauseRestoreLead.size() + std::string_view(display::text::helpPrompt).size() +
                  2 * pauseRestoreTail.size());
} // namespace text

std::int32_t incremented(std::int32_t count) {
    // The step count wraps past the largest value without an error.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

// delay x 400, rounded; an idle count too large for the 32-bit counter is an overflow.
std::int32_t idleCountOf(float delay) {
    const double iterations = double{delay} * idlePerDelay;
    if (!(iterations <= std::numeric_limits<std::int32_t>::max()))
        throw base::NumberedError(base::error::overflow);
    const std::int32_t count = tools::roundHalfEven(iterations);
    return count < 1 ? 0 : count;
}

// The half height of a run's logical window: the pendulum's full reach and a margin.
float windowHalfHeightOf(const core::PendulumParameters& p) {
    return core::store((double{p.length1} + p.length2) * double{windowHeightPerLength});
}

// The logical drawing window of a run, the pivot at the origin (display/main_screen.hpp
// has the layout of the window). NumberedError 6 or 11 when the factor gives no window.
struct RunWindow {
    float left, bottom, right, top;
};
RunWindow runWindowOf(float windowHalfHeight, float xScale) {
    const double h = windowHalfHeight;
    return {core::store(core::divide(-display::layout::windowLeft * h, xScale)), -windowHalfHeight,
            core::store(core::divide(display::layout::windowRight * h, xScale)), windowHalfHeight};
}

} // namespace

bool drawsWith(float xScale) {
    try {
        const core::PendulumParameters firstRun;
        core::RunControls controls;
        controls.windowHalfHeight = windowHalfHeightOf(firstRun);
        runWindowOf(controls.windowHalfHeight, xScale);
        display::plotRectangleOf(controls, tools::VideoSettings{0, xScale});
        dialogueWindowHalfWidth(xScale);
        return true;
    } catch (const base::NumberedError&) {
        return false;
    }
}

void startRun(Program& program) {
    startRun(program, core::hangingStart(program.parameters));
}

void startRun(Program& program, const core::RunStart& start) {
    const core::PendulumParameters& p = program.parameters;
    core::RunControls& controls = program.controls;

    program.trajectory1 = start.first;
    program.trajectory2 = start.second;
    controls.stepCount = 0;
    controls.delay = 0;
    controls.idleCount = 0;
    controls.halfStep = core::store(double{p.stepSize} / 2);
    controls.sixthStep = core::store(double{p.stepSize} / 6);
    program.coefficients = core::deriveCoefficients(p, start);
    controls.windowHalfHeight = windowHalfHeightOf(p);
    const RunWindow window = runWindowOf(controls.windowHalfHeight, program.video.xScale);
    program.console.setWindow(window.left, window.bottom, window.right, window.top);

    controls.bobRadius = core::store(double{controls.windowHalfHeight} / double{bobRadiusDivisor});
    display::drawMainScreen(program.console, program.drawingContext(), program.animation);
}

PassOutcome runPass(Program& program) {
    core::RunControls& controls = program.controls;
    const float stepSize = program.parameters.stepSize;
    // trajectory1, then trajectory2, by one Runge-Kutta step each.
    core::advanceBothTrajectories(program.trajectory1, program.trajectory2, program.coefficients,
                                  stepSize, controls.halfStep, controls.sixthStep);
    controls.stepCount = incremented(controls.stepCount);
    display::drawStep(program.console, program.drawingContext(), program.trajectory1,
                      program.trajectory2, program.animation);

    console::Console& console = program.console;
    if (dispatchKey(program, console.readKey().upperCased()) == PassOutcome::NewRun)
        return PassOutcome::NewRun;

    controls.idleCount = idleCountOf(controls.delay);
    console.idle(controls.idleCount);
    return PassOutcome::Continue;
}

PassOutcome dispatchKey(Program& program, console::Key commandKey) {
    core::RunControls& controls = program.controls;
    core::PendulumParameters& parameters = program.parameters;
    switch (commandKey.code()) { // 0, acting on nothing, for a key without a character code
    case 'C':
        display::drawMainScreen(program.console, program.drawingContext(), program.animation);
        break;
    case 'E':
        program.console.endProgram();
    case 'H':
        showHelp(program);
        break;
    case 'N':
        enterParameters(program);
        return PassOutcome::NewRun;
    case 'P':
        pause(program);
        break;
    case 'R':
        controls.delay = 0;
        break;
    case 'T':
        checkEnergy(program);
        break;
    case '+':
        controls.delay = core::store(double{controls.delay} - delayStep);
        if (controls.delay < 0)
            controls.delay = 0;
        break;
    case '-':
        controls.delay = core::store(double{controls.delay} + delayStep);
        break;
    case '2':
        parameters.stepSize = core::store(2.0 * parameters.stepSize);
        stepSizeChanged(program);
        break;
    case '5': {
        // Halving the smallest step there is would give 0, which freezes the pendulums and
        // which no parameter screen accepts: the step stays as it is.
        const float halved = core::store(double{parameters.stepSize} / 2);
        if (halved == 0.0f)
            break;
        parameters.stepSize = halved;
        stepSizeChanged(program);
        break;
    }
    case '@': // reserved for a screen dump to a dot-matrix printer
    case '&': // reserved for a screen dump to a laser printer
    default:
        break;
    }
    return PassOutcome::Continue;
}

void pause(Program& program) {
    console::Console& console = program.console;
    const int statusRow = tools::statusRow(program.geometry);
    console.locate(statusRow, tools::statusColumn);
    console.print(text::pauseLead);
    console.printInteger(program.controls.stepCount);
    console.print(text::pauseCount);
    console.print(text::pausePrompt);
    const int pauseEnd = console.cursorColumn(); // the column after the pause line
    tools::waitForKey(console);
    console.locate(statusRow, tools::statusColumn);
    console.print(text::pauseRestoreLead);
    console.print(display::text::helpPrompt);
    console.print(text::pauseRestoreTail);
    // A count of seven digits or more makes the pause line longer than the restored one:
    // blanks over the rest of it too.
    const int left = pauseEnd - console.cursorColumn();
    if (left > 0)
        console.print(text::pauseRestoreTail.substr(0, static_cast<std::size_t>(left)));
}

void stepSizeChanged(Program& program) {
    const float stepSize = program.parameters.stepSize;
    program.controls.sixthStep = core::store(double{stepSize} / 6);
    program.controls.halfStep = core::store(double{stepSize} / 2);
    display::showStepSize(program.console, stepSize);
    program.controls.stepCount = 0;
}

void handleRunError(Program& program, int errorNumber, ErrorHandler handler) {
    try {
        handler(program, errorNumber);
    } catch (const base::NumberedError& second) {
        const std::string message = "Unrecoverable error " + std::to_string(second.number()) +
                                    " (" + base::errorDescription(second.number()) +
                                    ") while handling error " + std::to_string(errorNumber);
        // Below whatever the screen shows, so the user can read why the program ends.
        console::Console& console = program.console;
        console.endLine();
        console.print(std::string_view(message).substr(0, 80));
        throw base::ProgramEnd(1, message);
    }
}

} // namespace pendulum::control
