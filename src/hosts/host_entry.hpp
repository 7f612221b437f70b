#pragma once
// How the program finds the hosts a person watches it on. Each such host declares one
// entry in its header; its folder's CMakeLists.txt builds it where its libraries exist and
// names the entry, and main.cpp tries the entries of the build's hosts in its own order.
#include <memory>
#include <string_view>

#include "console/host.hpp"

namespace pendulum::hosts {

// What the command line tells every host.
struct HostOptions {
    bool verbose = false; // say on standard error how the host shows the program
};

struct HostEntry {
    std::string_view name; // how the command line and main.cpp name the host: "window"
    // Opens the host here. Throws std::runtime_error, saying what could not be opened and
    // why, when it cannot (no display, no terminal).
    std::unique_ptr<console::Host> (*open)(const HostOptions& options);
};

} // namespace pendulum::hosts
