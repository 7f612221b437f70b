// The field editors. A field is drawn at the cursor as a run of fillers; accepted keys are
// echoed into it, every other key is ignored. The entered text only ever holds accepted
// characters, so it is always the beginning of a valid answer.
#include "tools/field_entry.hpp"

#include <string_view>

#include "console/keys.hpp"
#include "tools/decimal_number.hpp"
#include "tools/set_up.hpp"

namespace pendulum::tools {

namespace {

constexpr int digitFieldWidth = 1;
constexpr int realFieldWidth = 8;
constexpr int yesNoFieldWidth = 1;
// The decimal point may be at most the seventh character of a real.
constexpr std::size_t lastPointPosition = 7;
// Blanks after a default real: the default is at least three characters long, so these
// always reach past the last cell of the field.
constexpr int blanksAfterDefault = 9;

// An empty field: fillers, with the cursor back on the first one.
void drawField(console::Console& console, int width) {
    console.print(std::string(static_cast<std::size_t>(width), fieldFiller));
    console.locate({}, console.cursorColumn() - width);
}

// Polls the keyboard until a key arrives; the code of its first character. Keys without
// a character code arrive as code 0 and act on nothing.
unsigned char nextKeyCode(console::Console& console) {
    for (;;) {
        const console::Key key = console.readKey();
        if (key) return static_cast<unsigned char>(key.code());
    }
}

// Backspace: the last character goes and its cell shows a filler again, with the cursor
// on it. Nothing happens on an empty field.
void removeLast(console::Console& console, std::string& text) {
    if (text.empty()) return;
    text.pop_back();
    console.locate({}, console.cursorColumn() - 1);
    console.print(std::string(1, fieldFiller));
    console.locate({}, console.cursorColumn() - 1);
}

void append(console::Console& console, std::string& text, char c) {
    text += c;
    console.print(std::string(1, c));
}

// Runs the editing loop common to all fields until Enter; `accept` decides whether a
// character code is taken while the field holds `text`, and what is appended for it.
template <typename Accept>
std::string editField(console::Console& console, int width, Accept accept) {
    std::string text;
    drawField(console, width);
    for (;;) {
        const unsigned char code = nextKeyCode(console);
        if (code == console::key::code::ctrlC) console.endProgram();
        if (code == console::key::code::enter) return text;
        if (code == console::key::code::backspace) {
            removeLast(console, text);
        } else if (const char shown = accept(code, text); shown != '\0') {
            append(console, text, shown);
        }
    }
}

} // namespace

std::int16_t inputDigit(console::Console& console, std::int16_t defaultValue) {
    return underToolsHandler(console, [&]() -> std::int16_t {
        const std::string text =
            editField(console, digitFieldWidth, [](unsigned char code, const std::string& sofar) {
                return isDigit(code) && sofar.empty() ? static_cast<char>(code) : '\0';
            });
        if (!text.empty()) return static_cast<std::int16_t>(text.front() - '0');
        // The sign position of the default lands on the blank left of the field.
        console.locate({}, console.cursorColumn() - 1);
        console.printInteger(defaultValue);
        return defaultValue;
    });
}

float inputReal(console::Console& console, float defaultValue) {
    return underToolsHandler(console, [&]() -> float {
        const std::string text =
            editField(console, realFieldWidth, [](unsigned char code, const std::string& sofar) {
                const bool accepted =
                    (code == '-' && sofar.empty()) ||
                    (code == '.' && sofar.find('.') == std::string::npos &&
                     sofar.size() < lastPointPosition) ||
                    (isDigit(code) && sofar.size() < static_cast<std::size_t>(realFieldWidth));
                return accepted ? static_cast<char>(code) : '\0';
            });
        if (!text.empty()) {
            // Blanks erase the fillers right of the text.
            console.print(std::string(realFieldWidth - text.size(), ' '));
            return convertFieldText(text);
        }
        console.locate({}, console.cursorColumn() - 1);
        console.printSingle(defaultValue);
        console.print(std::string(blanksAfterDefault, ' '));
        return defaultValue;
    });
}

std::string inputYesNo(console::Console& console, const std::string& defaultValue) {
    return underToolsHandler(console, [&]() -> std::string {
        const std::string text =
            editField(console, yesNoFieldWidth, [](unsigned char code, const std::string& sofar) {
                if (!sofar.empty()) return '\0';
                if (code == 'Y' || code == 'y') return 'Y';
                if (code == 'N' || code == 'n') return 'N';
                return '\0';
            });
        if (text.empty()) console.print(defaultValue);
        console.endLine();
        return text.empty() ? defaultValue : text;
    });
}

float convertFieldText(const std::string& text) {
    // A text without digits (a minus sign or a point alone, or both) is 0.
    if (text.find_first_of("0123456789") == std::string::npos) return 0.0f;
    double value = 0;
    readDecimal(text.data(), text.data() + text.size(), value);
    // Minus zero is zero.
    if (value == 0.0) return 0.0f;
    return static_cast<float>(value);
}

} // namespace pendulum::tools
