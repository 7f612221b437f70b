#include "console/console.hpp"

#include <cctype>

#include "base/errors.hpp"
#include "console/number_format.hpp"

namespace pendulum::console {

std::optional<Adapter> parseAdapter(std::string_view name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "vga") return Adapter::vga;
    if (lower == "ega") return Adapter::ega;
    if (lower == "cga") return Adapter::cga;
    if (lower == "hercules") return Adapter::hercules;
    if (lower == "none") return Adapter::none;
    return std::nullopt;
}

bool adapterAccepts(Adapter adapter, int mode) {
    if (mode == 0) return true; // the text screen every adapter starts in
    switch (adapter) {
    case Adapter::vga: return mode == 12 || mode == 9 || mode == 2;
    case Adapter::ega: return mode == 9 || mode == 2;
    case Adapter::cga: return mode == 2;
    case Adapter::hercules: return mode == 3;
    case Adapter::none: return false;
    }
    return false;
}

Console::Console(Host& host, Adapter adapter) : host_(host), adapter_(adapter) {}

void Console::setMode(int mode) {
    const ModeInfo* info = findMode(mode);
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
