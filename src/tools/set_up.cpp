// Display set-up: video.dat or the user's choice of adapter and calibration, and the
// set-up error handler.
//
// The set-up error handler decides, per error number, whether the failed step is retried,
// skipped, or ends the program. Its rows are written out where the steps stand: the mode
// detection lowers the mode and tries again, a file that cannot be opened or written
// leaves the file status bad and the set-up goes on, everything else ends the program.
#include "tools/set_up.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/quoted.hpp"
#include "tools/adapter_selection.hpp"
#include "tools/calibration.hpp"
#include "tools/video_file.hpp"

namespace pendulum::tools {

namespace {

namespace fs = std::filesystem;
using base::NumberedError;

// Whether video.dat could be opened and used. Bad means the settings must be asked for.
enum class FileStatus { good, bad };

constexpr const console::AdapterInfo& hercules = console::adapterInfo(console::Adapter::hercules);

constexpr std::string_view unrecoverableText = "Unrecoverable error =";

// The adapter code a stored value names; 0 (no adapter) unless it is exactly 1 to 4.
int adapterCodeOf(float adapter) {
    for (const console::AdapterInfo& info : console::adapters) {
        if (info.code != 0 && adapter == static_cast<float>(info.code)) return info.code;
    }
    return 0;
}

// Settings the display can be set up from. A field that was not a number, a factor that
// is 0 or not finite, or one the program cannot draw with: the file is of no use, and the
// settings are asked for again.
bool usable(const VideoSettings& video, ScaleTest drawsWith) {
    return std::isfinite(video.adapter) && std::isfinite(video.xScale) && video.xScale != 0.0f &&
           (drawsWith == nullptr || drawsWith(video.xScale));
}

// The handler's row for a refused mode when the adapter code is no mode being tried: a
// second error (39) arises inside the handler and the program ends at once, with nothing
// more on the screen.
[[noreturn]] void endAfterRefusedMode(int adapterCode) {
    using base::errorDescription;
    std::string message = "Unrecoverable error = " +
                          std::to_string(base::error::caseElseExpected) + " (" +
                          errorDescription(base::error::caseElseExpected) +
                          ") in the set-up error handler, while handling error " +
                          std::to_string(base::error::illegalFunctionCall) + " (" +
                          errorDescription(base::error::illegalFunctionCall) +
                          "): the display refused screen mode " +
                          std::to_string(console::adapterOfCode(adapterCode)->screenMode);
    if (adapterCode == hercules.code) message += " of the Hercules adapter";
    throw base::ProgramEnd(1, message);
}

// `settingsFromFile` is true while what fails would come from video.dat.
void setUp(console::Console& console, VideoSettings& video, ScreenGeometry& geometry,
           const fs::path& directory, ScaleTest drawsWith, bool& settingsFromFile) {
    // Open and read video.dat; a file that cannot be opened leaves the status bad.
    FileStatus fileStatus = FileStatus::bad;
    if (const std::optional<VideoSettingsText> read = readVideoFile(directory / videoFileName)) {
        settingsFromFile = true;
        if (!read->complete) throw NumberedError(base::error::inputPastEnd);
        settingsFromFile = false;
        if (usable(read->settings, drawsWith)) {
            video = read->settings;
            fileStatus = FileStatus::good;
        }
    }
    if (fileStatus == FileStatus::bad) selectAdapter(console, video);

    // Apply the adapter. A stored adapter whose mode this display refuses (a file from
    // another machine) is asked for again; a refusal of the adapter just chosen ends the
    // program in the handler.
    for (;;) {
        const int code = adapterCodeOf(video.adapter);
        settingsFromFile = fileStatus == FileStatus::good;
        try {
            applyAdapter(console, code, geometry);
            break;
        } catch (const NumberedError& e) {
            if (e.number() != base::error::illegalFunctionCall) throw;
            settingsFromFile = false;
            if (fileStatus == FileStatus::bad) endAfterRefusedMode(code);
            fileStatus = FileStatus::bad;
            selectAdapter(console, video);
        }
    }
    settingsFromFile = false;

    if (fileStatus == FileStatus::bad) {
        calibrate(console, geometry, video.xScale);
        // A place that cannot hold the file leaves the settings unsaved, and the next start
        // asks again; a full or write-protected disk ends the program with its report.
        const int failure = writeVideoFile(directory, video);
        if (failure != 0 && !isFileError(failure)) unrecoverableToolsError(console, failure);
    }
}

} // namespace

void setUpDisplay(console::Console& console, VideoSettings& video, ScreenGeometry& geometry,
                  const std::filesystem::path& directory, ScaleTest drawsWith) {
    bool settingsFromFile = false;
    try {
        setUp(console, video, geometry, directory, drawsWith, settingsFromFile);
    } catch (const NumberedError& e) {
        // A file the program cannot start from ends every start alike until it is gone.
        std::string more;
        if (settingsFromFile) {
            // As the user names it from where the program started: "video.dat".
            const fs::path file = (directory / videoFileName).lexically_normal();
            more = "; the settings file " + base::quoted(file.string(), base::mostQuotedPathCharacters) +
                   " cannot be used: delete it to choose the display adapter again";
        }
        unrecoverableToolsError(console, e.number(), more);
    }
}

void unrecoverableToolsError(console::Console& console, int number, std::string_view more) {
    console.endLine();
    console.print(unrecoverableText);
    console.printInteger(number);
    console.endLine();
    throw base::ProgramEnd(1, std::string(unrecoverableText) + " " + std::to_string(number) +
                                     " (" + base::errorDescription(number) + ")" + std::string(more));
}

} // namespace pendulum::tools
