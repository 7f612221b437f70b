#pragma once
// Key scripts: keys and dumps for the program's key reads, read from a text file, one
// command a line. Every host can be driven by one; the headless host ends the program when
// its script is used up, a host a person watches hands the key reads over to the person.
//
// Before answering a key read the script carries out every line up to the next `idle` or
// key line:
//
//   idle N        the next N key reads find no key
//   key K         the next key read returns K (a printable character or a key name)
//   type TEXT     each character of TEXT, blanks included, as a key
//   screen FILE   the screen as a PNG ("-" standard output)
//   text FILE     the text grid, one line of exactly 80 characters per row, UTF-8
//   state FILE    the program's records as JSON
//   # ... / blank ignored
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.hpp"

namespace pendulum::console {
class Screen;
}

namespace pendulum::script {

// One line of a key script.
struct ScriptCommand {
    enum class Kind { Idle, Keys, Screen, Text, State };
    Kind kind;
    std::int64_t count = 0;          // Idle
    std::vector<console::Key> keys;  // Keys: one entry per key read
    std::string file;                // Screen, Text, State ("-" standard output)
    int line = 0;                    // line number in the script, from 1
};

// A script that cannot be read; what() names the line and what is wrong, or the file.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A script holds at most this many bytes, and each line this many before its end, so that
// reading one (even /dev/zero) takes bounded memory.
inline constexpr std::size_t mostScriptBytes = 4 * 1024 * 1024;
inline constexpr std::size_t mostLineBytes = 64 * 1024;

// Cuts a script's bytes, as they arrive, into lines, and hands each to `take` with its
// number (from 1). A line ends at LF, CR or CR LF; a UTF-8 byte-order mark before the first
// line is no part of it. Throws ScriptError for a line or a script over its size.
class ScriptLines {
public:
    explicit ScriptLines(std::function<void(std::string_view, int)> take);
    void add(std::string_view bytes);
    // The end of the script: hands over a last line without a line end.
    void finish();

private:
    void endLine();

    std::function<void(std::string_view, int)> take_;
    std::string line_;
    int lineNumber_ = 0;
    std::size_t size_ = 0;
    bool afterCarriageReturn_ = false;
};

// Parses a whole script. Throws ScriptError.
std::vector<ScriptCommand> parseScript(std::istream& in);

// Reads and parses the script in `file` ("-" standard input). Throws ScriptError, whose
// message names the file: one that cannot be read (missing, a folder, an I/O error), a
// malformed line, a script or line too long.
std::vector<ScriptCommand> readScriptFile(const std::string& file);

// The key a name stands for in a `key` line ("Enter" -> code 13, "F1" -> scan code 59,
// "a" -> "a"); no key when the name stands for none.
console::Key keyFromName(std::string_view name);

// Plays a script to the program's key reads: the part every host shares.
class ScriptPlayer {
public:
    // `standardOutput` receives the dumps written to "-".
    ScriptPlayer(std::vector<ScriptCommand> script, std::ostream& standardOutput);

    // Gives the `state` command the program's records as JSON.
    void setStateSource(std::function<std::string()> source) { stateSource_ = std::move(source); }

    // Called at a key read: carries out every line up to the next idle or key line, with
    // the screen as it is at this read, and gives the key (no key for a read that idles);
    // no value once the script is used up. Throws ProgramEnd(1, why) when a dump cannot be
    // written.
    std::optional<console::Key> nextKey(const console::Screen& screen);

    // True once a key read has found the script used up.
    bool usedUp() const { return usedUp_; }

private:
    void write(const std::string& file, const std::string& bytes);

    std::vector<ScriptCommand> script_;
    std::size_t next_ = 0;
    std::int64_t idleLeft_ = 0;
    // The key line being given (its place in script_; none when past its end) and the
    // place of its next key.
    std::size_t keyLine_ = SIZE_MAX;
    std::size_t nextKey_ = 0;
    std::ostream& out_;
    std::function<std::string()> stateSource_;
    bool usedUp_ = false;
};

// A host a person watches, driven by a key script first: while the script lasts its keys
// answer the key reads, its idle reads are real empty reads of the host (the frame is
// shown and the read takes its usual time) and its dumps show the screen of that read;
// keys the person presses meanwhile are not passed on (the host's own keys, such as a
// window's screenshot key or its close, still work). From the read that finds the
// script used up on, every key is the person's.
class ScriptedHost : public console::Host {
public:
    // `user` must outlive this host.
    ScriptedHost(console::Host& user, ScriptPlayer& player) : user_(user), player_(player) {}

    console::Key pollKey(const console::Screen& screen) override;
    void idle(std::int32_t iterations) override { user_.idle(iterations); }
    // The records go to the script's `state` command and to the host itself.
    void setStateSource(std::function<std::string()> source) override {
        player_.setStateSource(source);
        user_.setStateSource(std::move(source));
    }
    void programEnded(int status, const std::string& reason,
                      const console::Screen& lastScreen) override {
        user_.programEnded(status, reason, lastScreen);
    }

private:
    console::Host& user_;
    ScriptPlayer& player_;
};

} // namespace pendulum::script
