#pragma once
// The headless host: runs the program with no display, from a key script.
//
// Before answering a key read it carries out every script line up to the next `idle` or
// key line. When the script is used up the program ends with status 0.
//
//   idle N        the next N key reads find no key
//   key K         the next key read returns K (a printable character or a key name)
//   type TEXT     each character of TEXT, blanks included, as a key
//   screen FILE   the screen as a PNG ("-" standard output)
//   text FILE     the text grid, one line of exactly 80 characters per row, UTF-8
//   state FILE    the program's records as JSON
//   # ... / blank ignored
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/host.hpp"

namespace pendulum::hosts {

// One line of a key script.
struct ScriptCommand {
    enum class Kind { Idle, Keys, Screen, Text, State };
    Kind kind;
    std::int64_t count = 0;          // Idle
    std::vector<std::string> keys;   // Keys: one entry per key read
    std::string file;                // Screen, Text, State ("-" standard output)
    int line = 0;                    // line number in the script, from 1
};

// A script line that cannot be read; what() names the line and what is wrong.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a whole script. Throws ScriptError.
std::vector<ScriptCommand> parseScript(std::istream& in);

// The key a name stands for in a `key` line ("Enter" -> "\r", "F1" -> "\0;", "a" -> "a");
// ScriptError's message text when unknown is the caller's to form. Returns "" if unknown.
std::string keyFromName(const std::string& name);

class HeadlessHost : public console::Host {
public:
    HeadlessHost(std::vector<ScriptCommand> script, std::ostream& standardOutput);

    // Gives the `state` command the program's records as JSON.
    void setStateSource(std::function<std::string()> source) { stateSource_ = std::move(source); }

    std::string pollKey(const console::Screen& screen) override;
    void idle(std::int32_t iterations) override { lastIdle_ = iterations; }
    // Nothing is held: the run's outputs are all written already.
    void programEnded(int, const std::string&, const console::Screen&) override {}

    std::int32_t lastIdle() const { return lastIdle_; }

private:
    void write(const std::string& file, const std::string& bytes);

    std::vector<ScriptCommand> script_;
    std::size_t next_ = 0;
    std::int64_t idleLeft_ = 0;
    std::deque<std::string> pending_;
    std::ostream& out_;
    std::function<std::string()> stateSource_;
    std::int32_t lastIdle_ = 0;
};

// Makes SIGINT and SIGTERM end a headless run cleanly: the next key read ends the
// program with status 0, as the end of the script does, so every output already asked
// for is complete and nothing is left half-written. (The window host gets the same from
// SDL, which turns both signals into a window close.)
void installStopSignals();

} // namespace pendulum::hosts
