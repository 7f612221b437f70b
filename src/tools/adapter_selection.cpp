/*
 * Settles which graphics adapter the program uses, first by trying the display and then by asking
 * the user. selectAdapter sets screen modes from best to least until the console takes one, then
 * shows the notice for that mode. For VGA and EGA, askAdapter repeats its question until the digit
 * is in range; for CGA a key press is enough; when no mode was taken, a yes or no answer decides
 * whether to go on. The adapter field first carries the mode numbers tried and holds an adapter
 * code on return.
 */
#include "tools/adapter_selection.hpp"

#include <cstdint>
#include <string_view>

#include "base/errors.hpp"
#include "tools/field_entry.hpp"
#include "tools/wait_for_key.hpp"

namespace pendulum::tools {

namespace {

using console::LineEnd;
using base::NumberedError;

constexpr std::string_view vgaChoices = "   CGA = 1     EGA = 2     VGA = 3";
constexpr std::string_view vgaDefaultHint = "Press <ENTER> for VGA.";
constexpr std::string_view egaChoices = "   CGA = 1     EGA = 2";
constexpr std::string_view egaDefaultHint = "Press <ENTER> for EGA.";
// The blank at the end is needed: inputDigit steps one column left of its field to show a default,
// and the number's sign position lands there.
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

// "Graphics adapter = " and a digit into `adapter`, asked again on the same row until it
// is 1 to `highest`.
void askAdapter(console::Console& console, float& adapter, int highest, std::int16_t defaultCode) {
    for (;;) {
        // inputDigit stays on the row, so going back to column 1 overwrites a rejected answer with
        // the prompt and a new field.
        console.locate({}, 1);
        console.print(adapterPrompt);
        const int code = inputDigit(console, defaultCode);
        adapter = static_cast<float>(code);
        // The digit is stored before this test, so with `highest` 2 a typed 3 stands in `adapter`
        // until the next answer replaces it.
        if (code >= cga.code && code <= highest) return;
    }
}

// Two lines with an empty line between them.
void printNotice(console::Console& console, std::string_view first, std::string_view second) {
    console.print(first, LineEnd::Yes);
    console.endLine();
    console.print(second, LineEnd::Yes);
}

} // namespace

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
            // Only a refused mode leads to the next try; other numbered errors go on to the
            // caller's handler.
            if (e.number() != base::error::illegalFunctionCall) throw;
            if (found == vga.screenMode) {
                found = ega.screenMode;
            } else if (found == ega.screenMode) {
                found = cga.screenMode;
            } else {
                // 0 is none of the modes tried, so the switch below falls to its default branch.
                found = 0;
                video.adapter = static_cast<float>(vga.code);
                accepted = true;
            }
        }
    }
    switch (found) {
    case vga.screenMode:
        printNotice(console, vgaChoices, vgaDefaultHint);
        // The user may pick a lesser adapter than the one found; the caller sets the final mode
        // from this code.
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
        // Enter alone counts as Y, so only a typed N ends the program.
        if (inputYesNo(console, "Y") == "N") console.endProgram();
        video.adapter = static_cast<float>(hercules.code);
        return;
    }
}

} // namespace pendulum::tools
