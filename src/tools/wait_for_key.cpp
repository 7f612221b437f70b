// Waiting for a key: the non-blocking read repeated until a key arrives.
#include "tools/wait_for_key.hpp"

#include "tools/set_up.hpp"

namespace pendulum::tools {

void waitForKey(console::Console& console) {
    underToolsHandler(console, [&] {
        do {
            console.lastKey = console.readKey();
        } while (console.lastKey.empty());
    });
}

} // namespace pendulum::tools
