// Key H: the list of the run loop's commands, until a key; then the main screen is drawn
// anew and the run goes on from the state it had. The lines of R and + are listed only
// while the simulation is slowed down.
#include "control/help.hpp"

#include <string_view>

#include "display/main_screen.hpp"
#include "tools/wait_for_key.hpp"

namespace pendulum::control {

namespace {

enum class Shown { Always, WhileSlowed };

struct HelpLine {
    std::string_view text;
    Shown shown;
};

constexpr HelpLine helpLines[] = {
    {"C  --  clear the screen", Shown::Always},
    {"E  --  exit from the simulation", Shown::Always},
    {"H  --  display this menu", Shown::Always},
    {"N  --  input new parameters", Shown::Always},
    {"P  --  pause until keystroke", Shown::Always},
    {"R  --  reset the display to its initial speed", Shown::WhileSlowed},
    {"T  --  test for energy conservation", Shown::Always},
    {"+  --  speed up the simulation", Shown::WhileSlowed},
    {"-  --  slow down the simulation", Shown::Always},
    {"2  --  double the stepsize", Shown::Always},
    {"5  --  halve the stepsize", Shown::Always},
    {"@  --  graphics screen dump to dot-matrix printer", Shown::Always},
    {"&  --  graphics screen dump to laser printer", Shown::Always},
    {"   --  Press any key to continue  --", Shown::Always},
};

} // namespace

void showHelp(Program& program) {
    console::Console& console = program.console;
    console.clearScreen();
    console.endLine(); // row 1 stays empty
    const bool slowed = program.controls.delay != 0;
    for (const HelpLine& line : helpLines) {
        if (line.shown == Shown::WhileSlowed && !slowed)
            continue;
        console.print(line.text, console::LineEnd::Yes);
    }
    tools::waitForKey(console);
    display::drawMainScreen(console, program.drawingContext(), program.animation);
}

} // namespace pendulum::control
