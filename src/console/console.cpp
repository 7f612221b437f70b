/*
 * Passes the program's drawing and printing calls to the emulated screen, turning numbers into
 * text first. Refused modes or grids and the program's end leave as exceptions, so callers have to
 * let them unwind.
 */
#include "console/console.hpp"

#include "base/errors.hpp"
#include "console/number_format.hpp"

namespace pendulum::console {

Console::Console(Host& host, Adapter adapter) : host_(host), adapter_(adapter) {}

void Console::restart() {
    // Copied, so that the pixels land in the storage already there.
    static const Screen fresh;
    screen_ = fresh;
    biosWrites_.clear();
}

void Console::setMode(int mode) {
    const ModeInfo* info = findMode(mode);
    // Both tests come before the screen is touched, so a refused mode leaves the picture, cursor
    // and viewport as they were.
    if (!info || !adapterAccepts(adapter_, mode)) throw base::NumberedError(base::error::illegalFunctionCall);
    screen_.setMode(*info);
}

void Console::setTextGrid(int columns, int rows) {
    if (!screen_.setTextGrid(columns, rows)) throw base::NumberedError(base::error::illegalFunctionCall);
}

void Console::printInteger(std::int64_t value) { screen_.print(formatInteger(value)); }
void Console::printSingle(float value) { screen_.print(formatSingle(value)); }
void Console::printPicture(double value) { screen_.print(formatPicture(value)); }

void Console::endProgram() { throw base::ProgramEnd(0); }

} // namespace pendulum::console
