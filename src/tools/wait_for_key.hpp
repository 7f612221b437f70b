#pragma once
// Waiting for a key.
#include <string>

#include "console/console.hpp"

namespace pendulum::tools {

// Repeats the non-blocking key read until a key arrives, and returns that key (never
// empty).
std::string waitForKey(console::Console& console);

} // namespace pendulum::tools
