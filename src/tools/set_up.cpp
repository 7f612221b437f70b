// Display set-up: video.dat, adapter selection, aspect calibration and the set-up error
// handler.
//
// The set-up error handler decides, per error number, whether the failed step is retried,
// skipped, or ends the program. Its rows are written out where the steps stand: the mode
// detection lowers the mode and tries again, a file that cannot be opened or written
// leaves the file status bad and the set-up goes on, everything else ends the program.
#include "tools/set_up.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/assertion.hpp"
#include "base/errors.hpp"
#include "base/file_descriptor.hpp"
#include "base/quoted.hpp"
#include "console/keys.hpp"
#include "files/output_file.hpp"
#include "tools/field_entry.hpp"
#include "tools/wait_for_key.hpp"

namespace pendulum::tools {

namespace {

namespace fs = std::filesystem;
using console::LineEnd;
using base::NumberedError;

// Whether video.dat could be opened and used. Bad means the settings must be asked for.
enum class FileStatus { good, bad };

// Adapter selection.
constexpr std::string_view vgaChoices = "   CGA = 1     EGA = 2     VGA = 3";
constexpr std::string_view vgaDefaultHint = "Press <ENTER> for VGA.";
constexpr std::string_view egaChoices = "   CGA = 1     EGA = 2";
constexpr std::string_view egaDefaultHint = "Press <ENTER> for EGA.";
constexpr std::string_view adapterPrompt = "Graphics adapter = ";
constexpr std::string_view cgaFound = "   Graphics adapter is CGA.";
constexpr std::string_view hitAnyKey = "-- Hit any key to continue --";
constexpr std::string_view herculesWarning[] = {
    "Graphics adapter is either Hercules or not recognizable.",
    "",
    "If you have a Hercules adapter you must load the QBHERC",
    "program (at the DOS prompt or from autoexec.bat) before",
    "running any of these programs.",
    "",
    "If you have not yet loaded QBHERC, abort now and load it",
    "before resuming.",
    "",
    "Press <ENTER> if QBHERC is already loaded.",
};
constexpr std::string_view continuePrompt = "Do you want to continue (Y or N) ? ";

// The adapters selection tells apart; the modes of the first three are tried, best first.
constexpr const console::AdapterInfo& vga = console::adapterInfo(console::Adapter::vga);
constexpr const console::AdapterInfo& ega = console::adapterInfo(console::Adapter::ega);
constexpr const console::AdapterInfo& cga = console::adapterInfo(console::Adapter::cga);
constexpr const console::AdapterInfo& hercules = console::adapterInfo(console::Adapter::hercules);

// Aspect calibration.
constexpr std::string_view calibrationTitle = "Use the + and - keys to control the x dimension.";
constexpr std::string_view calibrationHint =
    "Press <ENTER> when the points appear to form a circle.";
constexpr float startingXScale = 2.7f;
constexpr float xScaleStep = 0.05f;
constexpr double ringRadius = 80;        // logical units
constexpr double eraseHalfHeight = 90;
constexpr int ringStepDegrees = 5;
constexpr int viewportRight = 639;

constexpr std::string_view unrecoverableText = "Unrecoverable error =";

// video.dat is read in pieces of this size, up to the end of its second number.
constexpr std::size_t videoFileReadPiece = 4096;

// Reads the two numbers of video.dat, however many blanks and line ends stand before them,
// and nothing of the file past the piece in which the second one ends. Nothing when the
// file cannot be opened: missing, not accessible, or not a regular file (a directory, a
// pipe or a device is never a settings file, and opening a pipe without a writer must not
// wait).
std::optional<VideoSettingsText> readVideoFile(const fs::path& file) {
    const base::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    VideoSettingsReader reader;
    char piece[videoFileReadPiece];
    while (!reader.done()) {
        const ssize_t n = ::read(fd.get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        reader.take(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    return reader.result();
}

// The numbered error of a failed file operation. A name or place that cannot hold the
// file is a file error (the settings then go unsaved); a full, write-protected or failing
// disk is not.
int fileErrorOf(int systemError) {
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return base::error::diskFull;
    case EROFS: return base::error::permissionDenied;
    case EIO: return base::error::deviceIoError;
    case ENOENT: return base::error::fileNotFound;
    case ENAMETOOLONG:
    case ELOOP: return base::error::badFileName;
    default: return base::error::pathFileAccess;
    }
}

bool isFileError(int number) {
    using namespace base::error;
    return number == badFileNameOrNumber || number == fileNotFound || number == badFileName ||
           number == pathFileAccess;
}

// Earlier versions of the program named a new video.dat ".video.dat.<process id>.<attempt>"
// while they wrote it; files::OutputFile removes its own temporaries of killed writers,
// and these are removed alike.
//
// What those names begin with: ".video.dat.". (Appended, not a literal
// put in front of a std::string, which g++ 12 at -O3 warns about, falsely: -Wrestrict.)
std::string temporaryPrefix() {
    std::string prefix = ".";
    prefix += videoFileName;
    prefix += '.';
    return prefix;
}

// Takes a count from the front of `text` as std::to_string writes it: "0", or digits
// without a leading 0.
bool takeCount(std::string_view& text, long long& value) {
    std::size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
    if (length == 0 || (length > 1 && text[0] == '0')) return false;
    if (std::from_chars(text.data(), text.data() + length, value).ec != std::errc{}) return false;
    text.remove_prefix(length);
    return true;
}

// The process that wrote a temporary file of that name; nothing for any other name.
std::optional<pid_t> temporaryWriter(std::string_view name) {
    const std::string prefix = temporaryPrefix();
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    name.remove_prefix(prefix.size());
    long long writer = 0, attempt = 0;
    if (!takeCount(name, writer) || name.substr(0, 1) != ".") return std::nullopt;
    name.remove_prefix(1);
    if (!takeCount(name, attempt) || !name.empty()) return std::nullopt;
    if (writer <= 0 || writer > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(writer);
}

// Removes the temporary files, named as earlier versions named them, of writers that were
// killed between creating and renaming them: those of processes that no longer run, and those carrying this process's number
// (left by an earlier process that had it, since this one is not writing).
void removeStaleTemporaries(const fs::path& directory) {
    std::error_code ec;
    for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end;
         entry.increment(ec)) {
        const std::optional<pid_t> writer = temporaryWriter(entry->path().filename().native());
        if (!writer) continue;
        const bool running = *writer != ::getpid() && (::kill(*writer, 0) == 0 || errno != ESRCH);
        if (!running) ::unlink(entry->path().c_str());
    }
}

// Replaces video.dat atomically (files::OutputFile): a crash or a full disk never leaves a
// broken file. Returns 0, or the numbered error of the failure; any earlier video.dat is
// then left as it was.
int writeVideoFile(const fs::path& directory, const VideoSettings& video) {
    removeStaleTemporaries(directory);
    try {
        files::OutputFile file((directory / videoFileName).string(), files::SpecialFile::Replaced);
        file.write(formatVideoFile(video));
        file.commit();
    } catch (const files::FileError& failure) {
        return fileErrorOf(failure.systemError());
    }
    return 0;
}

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

// "Graphics adapter = " and a digit into `adapter`, asked again on the same row until it
// is 1 to `highest`.
void askAdapter(console::Console& console, float& adapter, int highest, std::int16_t defaultCode) {
    for (;;) {
        console.locate({}, 1);
        console.print(adapterPrompt);
        const int code = inputDigit(console, defaultCode);
        adapter = static_cast<float>(code);
        if (code >= cga.code && code <= highest) return;
    }
}

// Two lines with an empty line between them.
void printNotice(console::Console& console, std::string_view first, std::string_view second) {
    console.print(first, LineEnd::Yes);
    console.endLine();
    console.print(second, LineEnd::Yes);
}

// Finds the best screen mode the display accepts, tells the user and takes the adapter.
// Ends the program when the user declines to go on without a recognised adapter. The
// adapter field does double duty: until the answer it holds the screen mode tried (12, 9
// or 2), or 3 when the display accepted none.
void selectAdapter(console::Console& console, VideoSettings& video) {
    console.clearScreen();
    // Detection: each refusal lowers the mode and tries again; after mode 2 nothing is left.
    int found = vga.screenMode;
    for (bool accepted = false; !accepted;) {
        video.adapter = static_cast<float>(found);
        try {
            console.setMode(found);
            accepted = true;
        } catch (const NumberedError& e) {
            if (e.number() != base::error::illegalFunctionCall) throw;
            if (found == vga.screenMode) {
                found = ega.screenMode;
            } else if (found == ega.screenMode) {
                found = cga.screenMode;
            } else {
                found = 0;
                video.adapter = static_cast<float>(vga.code);
                accepted = true;
            }
        }
    }
    switch (found) {
    case vga.screenMode:
        printNotice(console, vgaChoices, vgaDefaultHint);
        askAdapter(console, video.adapter, vga.code, vga.code);
        return;
    case ega.screenMode:
        printNotice(console, egaChoices, egaDefaultHint);
        askAdapter(console, video.adapter, ega.code, ega.code);
        return;
    case cga.screenMode:
        printNotice(console, cgaFound, hitAnyKey);
        video.adapter = static_cast<float>(cga.code);
        waitForKey(console);
        return;
    default:
        for (const std::string_view line : herculesWarning) console.print(line, LineEnd::Yes);
        console.print(continuePrompt);
        if (inputYesNo(console, "Y") == "N") console.endProgram();
        video.adapter = static_cast<float>(hercules.code);
        return;
    }
}

// Half the logical window's width for a factor: 400 / xScale, kept within the singles so
// that a factor at or next to 0 squeezes the ring into the middle column of the screen.
float windowHalfWidth(float xScale) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (xScale == 0.0f) return static_cast<float>(largest);
    const double halfWidth = dialogueHalfWidth / static_cast<double>(xScale);
    if (std::fabs(halfWidth) > largest) return static_cast<float>(std::copysign(largest, halfWidth));
    return static_cast<float>(halfWidth);
}

// Lets the user stretch a ring of points with + and - until it looks circular; Enter
// keeps the factor. Sets xScale as it goes; ends with the screen cleared and the viewport
// reset.
void calibrate(console::Console& console, const ScreenGeometry& geometry, float& xScale) {
    const double verticalScale = geometry.verticalScale;
    const float degreeFactor = static_cast<float>(std::atan(1.0) / 45.0);

    console.clearScreen();
    console.setViewport(0, roundHalfEven(17.0 * verticalScale), viewportRight,
                        roundHalfEven(static_cast<double>(geometry.pixelHeight) - 9.0 * verticalScale));
    console.locate(1, 15);
    console.print(calibrationTitle, LineEnd::Yes);
    console.locate(statusRow(geometry), statusColumn);
    console.print(calibrationHint);

    xScale = startingXScale;
    for (;;) {
        const float halfWidth = windowHalfWidth(xScale);
        console.setWindow(-halfWidth, -dialogueHalfHeight, halfWidth, dialogueHalfHeight);
        for (int degrees = 0; degrees <= 360; degrees += ringStepDegrees) {
            const double angle = static_cast<double>(static_cast<float>(degrees)) * degreeFactor;
            console.point(static_cast<float>(ringRadius * std::cos(angle)),
                          static_cast<float>(ringRadius * std::sin(angle)));
        }
        waitForKey(console);
        const std::string& key = console.lastKey;
        PENDULUM_ASSERT(!key.empty()); // waitForKey returns with a key
        if (key == "+") {
            xScale = static_cast<float>(static_cast<double>(xScale) + static_cast<double>(xScaleStep));
        } else if (key == "-") {
            xScale = static_cast<float>(static_cast<double>(xScale) - static_cast<double>(xScaleStep));
        } else if (key.front() == console::key::code::enter) {
            break;
        }
        // The erase box takes the new factor but stands in the window of the old one.
        const float eraseHalfWidth = windowHalfWidth(xScale);
        console.box(-eraseHalfWidth, -eraseHalfHeight, eraseHalfWidth, eraseHalfHeight,
                    console::BoxStyle::Filled, 0);
    }
    console.resetViewport();
    console.clearScreen();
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
