#pragma once
// The text grid as a person reads it: what the headless `text` command writes and what a
// browser's test interface returns.
#include <string>

namespace pendulum::console {

class Screen;

// The text grid as UTF-8, one line of `columns` characters per row, each ended by "\n".
std::string textDump(const Screen& screen);

} // namespace pendulum::console
