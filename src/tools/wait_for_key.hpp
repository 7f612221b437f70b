#pragma once
// Waiting for a key.
#include <string>

#include "console/console.hpp"

namespace pendulum::tools {

// Repeats the non-blocking key read until a key arrives, and returns that key.
console::Key waitForKey(console::Console& console);

} // namespace pendulum::tools
