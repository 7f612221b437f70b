// Waiting for a key: the non-blocking read repeated until a key arrives.
#include "tools/wait_for_key.hpp"

#include "tools/set_up.hpp"

namespace pendulum::tools {

console::Key waitForKey(console::Console& console) {
    return underToolsHandler(console, [&] {
        console::Key key;
        do {
            key = console.readKey();
        } while (key.none());
        return key;
    });
}

} // namespace pendulum::tools
