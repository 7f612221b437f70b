#pragma once
// How the program finds the hosts a person watches it on. Each such host declares one
// entry in its header; its folder's CMakeLists.txt builds it where its libraries exist and
// names the entry, and main.cpp tries the entries of the build's hosts in its own order.
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "console/host.hpp"

namespace pendulum::hosts {

// A command-line option of one host: --<name> VALUE, VALUE one of `values`.
struct HostOption {
    std::string_view name;                    // "glyphs", given as --glyphs
    std::string_view help;                    // one line for --help
    std::span<const std::string_view> values; // the values it takes
};

// The host options given on the command line, by name ("glyphs" → "sextant"); an option
// not given is absent, and the host chooses for itself.
using HostSettings = std::map<std::string, std::string, std::less<>>;

// What the command line tells a host.
struct HostOptions {
    bool verbose = false;  // say on standard error how the host shows the program
    HostSettings settings; // the host's own options that were given
};

struct HostEntry {
    std::string_view name; // how the command line and main.cpp name the host: "window"
    // Opens the host here. Throws std::runtime_error, saying what could not be opened and
    // why, when it cannot (no display, no terminal).
    std::unique_ptr<console::Host> (*open)(const HostOptions& options);
    std::span<const HostOption> options = {}; // the host's own command-line options
};

} // namespace pendulum::hosts
