// Key T: how far the total energy of both trajectories has drifted since the start of
// the run, as a percentage of the start kinetic energy. The pendulum has no friction, so
// any drift is error of the integration.
//
// The two result lines lie over the upper left of the pendulum drawing and are wiped
// afterwards with 53 blanks each; the animation repaints the pendulums at the next passes.
#include "control/energy_check.hpp"

#include <string_view>

#include "core/energy.hpp"
#include "display/main_screen.hpp"
#include "tools/video_settings.hpp"
#include "tools/wait_for_key.hpp"

namespace pendulum::control {

namespace {

namespace text {
constexpr std::string_view label1 = "1: ";
constexpr std::string_view label2 = "2: ";
constexpr std::string_view change = "% energy change";
constexpr std::string_view countLead = "-- ";
constexpr std::string_view countPrompt = "integrations  --  Press any key to continue  --";
constexpr std::string_view resultBlanks =
    "                                                     ";     // 53 blanks
constexpr std::string_view restoreLead = "           ";          // 11 blanks
constexpr std::string_view restoreTail = "                    "; // 20 blanks
static_assert(resultBlanks.size() == 53 && restoreLead.size() == 11 && restoreTail.size() == 20);
} // namespace text

constexpr int firstResultRow = 3;

} // namespace

void checkEnergy(Program& program) {
    console::Console& console = program.console;
    const core::MotionCoefficients& c = program.coefficients;
    const core::TrajectoryEnergy energy1 =
        core::measureEnergy(program.trajectory1, program.parameters);
    const core::TrajectoryEnergy energy2 =
        core::measureEnergy(program.trajectory2, program.parameters);

    // Each label stands before its change is computed, so a failing division (a run
    // started at rest) is reported over the label.
    console.locate(firstResultRow, 1);
    console.print(text::label1);
    console.printPicture(
        core::energyChangePercent(energy1, c.startKineticEnergy1, c.startPotentialEnergy));
    console.print(text::change, console::LineEnd::Yes);
    console.print(text::label2);
    console.printPicture(
        core::energyChangePercent(energy2, c.startKineticEnergy2, c.startPotentialEnergy));
    console.print(text::change, console::LineEnd::Yes);

    const int statusRow = tools::statusRow(program.geometry);
    console.locate(statusRow, tools::statusColumn);
    console.print(text::countLead);
    console.printInteger(program.controls.stepCount);
    console.print(text::countPrompt);
    tools::waitForKey(console);

    console.locate(firstResultRow, 1);
    console.print(text::resultBlanks, console::LineEnd::Yes);
    console.locate(firstResultRow + 1, 1);
    console.print(text::resultBlanks, console::LineEnd::Yes);
    console.locate(statusRow, tools::statusColumn);
    console.print(text::restoreLead);
    console.print(display::text::helpPrompt);
    console.print(text::restoreTail);
}

} // namespace pendulum::control
