// Waiting for a key: the non-blocking read repeated until a key arrives.
#include "tools/wait_for_key.hpp"

#include "tools/set_up.hpp"

namespace pendulum::tools {

std::string waitForKey(console::Console& console) {
    return underToolsHandler(console, [&] {
        std::string key;
        do {
            key = console.readKey();
        } while (key.empty());
        return key;
    });
}

} // namespace pendulum::tools
