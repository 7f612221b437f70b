#pragma once
// Display set-up at start-up: reads video.dat, or finds the adapter with the user and
// calibrates the horizontal scale, then writes video.dat. Also the set-up error handler
// that is in force for every routine of the tools module.
#include <filesystem>
#include <string_view>
#include <functional>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::tools {

// Whether the program can draw with a horizontal scale factor.
using ScaleTest = bool (*)(float xScale);

// Puts the screen into the adapter's mode and fills both records, which show every step
// as it is taken (the adapter while it is asked for, the factor while it is calibrated).
// `directory` holds video.dat (the current directory in the program). Ends the program
// (ProgramEnd) on an unrecoverable set-up error, after printing "Unrecoverable error ="
// and its number.
//
// The adapter is asked for and the scale calibrated again when video.dat cannot be
// opened or is no regular file, when it holds a field that is no number, or a factor that
// is 0, not finite or fails `drawsWith` (when given), and when this display refuses the
// stored adapter's mode. The numbers may stand after any number of blanks and line ends;
// the file is read no further than the piece of 4 KiB in which the second one ends.
// video.dat is replaced atomically; when it cannot be written the set-up goes on with the
// settings unsaved.
void setUpDisplay(console::Console& console, VideoSettings& video, ScreenGeometry& geometry,
                  const std::filesystem::path& directory, ScaleTest drawsWith = nullptr);

// The last row of the set-up error handler: an empty line, "Unrecoverable error =" and
// the number, then program end with status 1. `more`, when given, follows the number and
// its description in the reason the program ends with (the screen shows the number alone).
// Never returns.
[[noreturn]] void unrecoverableToolsError(console::Console& console, int number,
                                          std::string_view more = {});

// Runs a routine of the tools module under the set-up error handler: a numbered error
// raised inside it ends the program through unrecoverableToolsError.
template <typename F>
auto underToolsHandler(console::Console& console, F&& routine) -> decltype(routine()) {
    try {
        return routine();
    } catch (const base::NumberedError& e) {
        unrecoverableToolsError(console, e.number());
    }
}

} // namespace pendulum::tools
