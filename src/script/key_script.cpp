// Key scripts: reading them, and playing one to the key reads of any host.
#include "script/key_script.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

#include "base/errors.hpp"
#include "base/file_descriptor.hpp"
#include "base/quoted.hpp"
#include "console/keys.hpp"
#include "console/screen.hpp"
#include "console/text_dump.hpp"
#include "files/output_file.hpp"
#include "png/screen_png.hpp"

namespace pendulum::script {

namespace {

// Scripts are read in pieces of this size.
constexpr std::size_t readPiece = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the same buffer, so it lives only as long as the line it came from.
// Text made up of blanks alone comes back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

[[noreturn]] void fail(int line, const std::string& what) {
    throw ScriptError("line " + std::to_string(line) + ": " + what);
}

// The whole argument has to be digits: for "12x" from_chars stops at the x, short of the end, and
// the count is refused. A plus sign is refused too, since from_chars does not accept one. Zero is
// allowed.
std::int64_t parseCount(std::string_view argument, int line) {
    if (argument.empty()) fail(line, "idle needs a count of key reads");
    if (argument.front() == '-') fail(line, "idle count " + base::quoted(argument) + " is negative");
    std::int64_t count = 0;
    const char* end = argument.data() + argument.size();
    const auto [stop, error] = std::from_chars(argument.data(), end, count);
    // Tested before the general error below, which would also match and call a number with too
    // many digits "not a whole number".
    if (error == std::errc::result_out_of_range)
        fail(line, "idle count " + base::quoted(argument) + " is too large");
    if (error != std::errc() || stop != end)
        fail(line, "idle count " + base::quoted(argument) + " is not a whole number");
    return count;
}

// Takes the line untrimmed, because `type` keeps its trailing blanks. For "  type  ab " the body
// is "type  ab ", the word ends at 4, raw is " ab " and argument is "ab"; `type` gives four keys
// from raw, while the other commands use argument.
ScriptCommand parseLine(std::string_view text, int line) {
    // The command word, then one separating blank, then its argument.
    const std::string_view body = [&] {
        std::string_view rest = text;
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        return rest;
    }();
    // A word with nothing after it makes find_first_of return npos; the minimum turns that into
    // the body's length, so raw becomes empty.
    const std::size_t wordEnd = std::min(body.find_first_of(" \t"), body.size());
    const std::string_view word = body.substr(0, wordEnd);
    const std::string_view raw = wordEnd < body.size() ? body.substr(wordEnd + 1) : std::string_view{};
    const std::string_view argument = trimmed(raw);

    ScriptCommand command{};
    command.line = line;
    if (word == "idle") {
        command.kind = ScriptCommand::Kind::Idle;
        command.count = parseCount(argument, line);
    } else if (word == "key") {
        command.kind = ScriptCommand::Kind::Keys;
        if (argument.empty()) fail(line, "key needs a key name or a character");
        const console::Key key = keyFromName(argument);
        if (key.none()) fail(line, "unknown key name " + base::quoted(argument));
        command.keys.push_back(key);
    } else if (word == "type") {
        // Everything after the separating blank, blanks included.
        command.kind = ScriptCommand::Kind::Keys;
        // A bare `type` leaves the key list empty, which is no error: nextKey passes over it
        // without using up a key read.
        for (const char c : raw) command.keys.push_back(console::Key::character(c));
    } else if (word == "screen" || word == "text" || word == "state") {
        command.kind = word == "screen" ? ScriptCommand::Kind::Screen
                       : word == "text" ? ScriptCommand::Kind::Text
                                        : ScriptCommand::Kind::State;
        if (argument.empty()) fail(line, std::string(word) + " needs a file name (\"-\" for standard output)");
        // The argument is the whole rest of the line, so a file name may contain blanks inside it.
        command.file = std::string(argument);
    } else {
        fail(line, "unknown command " + base::quoted(word) +
                       " (expected idle, key, type, screen, text or state)");
    }
    return command;
}

} // namespace

console::Key keyFromName(std::string_view name) {
    if (const console::Key key = console::key::named(name)) return key;
    // Printable ASCII without the space. A byte above 127 fails one of the two bounds whether char
    // is signed or not.
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) return console::Key::character(name[0]);
    return {};
}

ScriptLines::ScriptLines(std::function<void(std::string_view, int)> take) : take_(std::move(take)) {}

// The state is kept between calls, so a piece may end anywhere, even inside a line or between a CR
// and its LF.
void ScriptLines::add(std::string_view bytes) {
    for (const char c : bytes) {
        // Each byte counts, line ends and comments included. A script of exactly mostScriptBytes
        // still passes.
        if (++size_ > mostScriptBytes)
            throw ScriptError("longer than " + std::to_string(mostScriptBytes / (1024 * 1024)) +
                              " MiB: not a key script");
        // A CR ends a line, and an LF right after it belongs to that line end.
        if (c == '\n' && afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            continue;
        }
        afterCarriageReturn_ = c == '\r';
        if (c == '\n' || c == '\r') {
            endLine();
            continue;
        }
        // Tested before the byte is added, so a line of exactly mostLineBytes is accepted and
        // line_ never grows beyond it. lineNumber_ counts finished lines, hence the 1 added in the
        // message.
        if (line_.size() == mostLineBytes) {
            throw ScriptError("line " + std::to_string(lineNumber_ + 1) + ": longer than " +
                              std::to_string(mostLineBytes / 1024) + " KiB");
        }
        line_ += c;
    }
}

// To be called after the last add(): it hands over a last line that has no line end. Input that
// ends with a line end gets no extra empty line.
void ScriptLines::finish() {
    if (!line_.empty()) endLine();
}

void ScriptLines::endLine() {
    ++lineNumber_;
    std::string_view text = line_;
    // A byte-order mark some editors put at the start of a UTF-8 file.
    constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";
    // Left in place, the mark would become part of the first command word and make it unknown.
    if (lineNumber_ == 1 && text.substr(0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix(byteOrderMark.size());
    // The view points into line_, which is cleared next, so the receiver must copy what it keeps.
    // Empty lines are passed on as well, which keeps the numbering true to the file.
    take_(text, lineNumber_);
    line_.clear();
}

namespace {

// A parser that adds each line's command to `script`.
ScriptLines linesInto(std::vector<ScriptCommand>& script) {
    // Holds a reference to the vector, which must therefore outlive the parser.
    return ScriptLines([&script](std::string_view text, int line) {
        const std::string_view content = trimmed(text);
        if (content.empty() || content.front() == '#') return;
        script.push_back(parseLine(text, line));
    });
}

} // namespace

std::vector<ScriptCommand> parseScript(std::istream& in) {
    std::vector<ScriptCommand> script;
    ScriptLines lines = linesInto(script);
    char piece[readPiece];
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount
    // decides. A script of 150 KiB arrives as 64, 64 and 22 KiB.
    while (in.read(piece, sizeof piece) || in.gcount() > 0)
        lines.add(std::string_view(piece, static_cast<std::size_t>(in.gcount())));
    lines.finish();
    return script;
}

std::vector<ScriptCommand> readScriptFile(const std::string& file) {
    const std::string shown = file == "-" ? std::string("standard input")
                                          : base::quoted(file, base::mostQuotedPathCharacters);
    const auto cannotRead = [&](int error) {
        return ScriptError("cannot read the key script " + shown + ": " + std::strerror(error));
    };
    // A file is closed on every way out; standard input is left open.
    const base::FileDescriptor opened(file == "-" ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const int descriptor = file == "-" ? STDIN_FILENO : opened.get();
    if (descriptor < 0) throw cannotRead(errno);
    std::vector<ScriptCommand> script;
    ScriptLines lines = linesInto(script);
    char piece[readPiece];
    try {
        for (;;) {
            const ssize_t n = ::read(descriptor, piece, sizeof piece);
            // A signal that interrupts the read before any byte arrived is no failure; the read is
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw cannotRead(errno);
            if (n == 0) break;
            lines.add(std::string_view(piece, static_cast<std::size_t>(n)));
        }
        lines.finish();
    } catch (const ScriptError& error) {
        // Told apart by their text: a failed read already names the file, whereas parsing errors
        // begin with "line" or "longer than" and get the name here. A new parsing message must not
        // begin with "cannot read".
        if (std::string_view(error.what()).rfind("cannot read", 0) == 0) throw;
        throw ScriptError(shown + ": " + error.what());
    }
    return script;
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> script, std::ostream& standardOutput)
    : script_(std::move(script)), out_(standardOutput) {}

// Serves the rest of the current key line, then the idle reads left, then further commands until
// one takes a read. With "type ab", "idle 2" and "screen x", the reads give a, b, no key, no key;
// the fifth writes the picture and returns nothing.
std::optional<console::Key> ScriptPlayer::nextKey(const console::Screen& screen) {
    if (keyLine_ < script_.size()) {
        const std::vector<console::Key>& keys = script_[keyLine_].keys;
        if (nextKey_ < keys.size()) return keys[nextKey_++];
        // SIZE_MAX stands for no key line, as it fails the size test above.
        keyLine_ = SIZE_MAX;
    }
    if (idleLeft_ > 0) {
        --idleLeft_;
        return console::Key();
    }
    while (next_ < script_.size()) {
        const ScriptCommand& command = script_[next_++];
        switch (command.kind) {
        case ScriptCommand::Kind::Idle:
            if (command.count > 0) {
                // This read is the first of the count, so one fewer remains. "idle 0" takes no
                // read at all.
                idleLeft_ = command.count - 1;
                return console::Key();
            }
            break;
        case ScriptCommand::Kind::Keys:
            if (!command.keys.empty()) {
                // next_ has already moved past this command, and its first key is returned here,
                // so the next read continues at index 1.
                keyLine_ = next_ - 1;
                nextKey_ = 1;
                return command.keys.front();
            }
            break;
        case ScriptCommand::Kind::Screen:
            write(command.file, png::encodePng(screen));
            break;
        case ScriptCommand::Kind::Text:
            write(command.file, console::textDump(screen));
            break;
        case ScriptCommand::Kind::State:
            write(command.file, (stateSource_ ? stateSource_() : std::string("{}")) + "\n");
            break;
        }
    }
    usedUp_ = true;
    return std::nullopt;
}

console::Key ScriptedHost::pollKey(const console::Screen& screen) {
    const console::Key userKey = user_.pollKey(screen); // shows the frame, takes the read's time
    if (player_.usedUp()) return userKey;
    // While the script supplies keys, the person's key from the same read is dropped.
    if (std::optional<console::Key> key = player_.nextKey(screen)) return *key;
    return userKey; // the script is used up at this read: the person's keys from here on
}

void ScriptPlayer::write(const std::string& file, const std::string& bytes) {
    if (file == "-") {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed after each output, so that a failed write shows up at this command and ends the
        // program with status 1.
        out_.flush();
        if (!out_) throw base::ProgramEnd(1, "cannot write to standard output");
        return;
    }
    try {
        files::OutputFile output(file);
        output.write(bytes);
        output.commit();
    } catch (const files::FileError& failure) {
        throw base::ProgramEnd(1, failure.what());
    }
}

} // namespace pendulum::script
