#pragma once
// Waiting for a key.
#include "console/console.hpp"

namespace pendulum::tools {

// Repeats the non-blocking key read into console.lastKey until a key arrives. The key
// stays in lastKey.
void waitForKey(console::Console& console);

} // namespace pendulum::tools
