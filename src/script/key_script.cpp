// Key scripts: reading them, and playing one to the key reads of any host.
#include "script/key_script.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

#include "base/errors.hpp"
#include "console/keys.hpp"
#include "console/screen.hpp"
#include "console/text_dump.hpp"
#include "files/output_file.hpp"
#include "png/screen_png.hpp"

namespace pendulum::script {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

[[noreturn]] void fail(int line, const std::string& what) {
    throw ScriptError("line " + std::to_string(line) + ": " + what);
}

std::int64_t parseCount(std::string_view argument, int line) {
    if (argument.empty()) fail(line, "idle needs a count of key reads");
    if (argument.front() == '-') fail(line, "idle count \"" + std::string(argument) + "\" is negative");
    std::int64_t count = 0;
    const char* end = argument.data() + argument.size();
    const auto [stop, error] = std::from_chars(argument.data(), end, count);
    if (error == std::errc::result_out_of_range)
        fail(line, "idle count \"" + std::string(argument) + "\" is too large");
    if (error != std::errc() || stop != end)
        fail(line, "idle count \"" + std::string(argument) + "\" is not a whole number");
    return count;
}

ScriptCommand parseLine(std::string_view text, int line) {
    // The command word, then one separating blank, then its argument.
    const std::string_view body = [&] {
        std::string_view rest = text;
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        return rest;
    }();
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
        const std::string key = keyFromName(std::string(argument));
        if (key.empty()) fail(line, "unknown key name \"" + std::string(argument) + "\"");
        command.keys.push_back(key);
    } else if (word == "type") {
        // Everything after the separating blank, blanks included.
        command.kind = ScriptCommand::Kind::Keys;
        for (const char c : raw) command.keys.emplace_back(1, c);
    } else if (word == "screen" || word == "text" || word == "state") {
        command.kind = word == "screen" ? ScriptCommand::Kind::Screen
                       : word == "text" ? ScriptCommand::Kind::Text
                                        : ScriptCommand::Kind::State;
        if (argument.empty()) fail(line, std::string(word) + " needs a file name (\"-\" for standard output)");
        command.file = std::string(argument);
    } else {
        fail(line, "unknown command \"" + std::string(word) +
                       "\" (expected idle, key, type, screen, text or state)");
    }
    return command;
}

} // namespace

std::string keyFromName(const std::string& name) {
    if (std::string key = console::key::named(name); !key.empty()) return key;
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) return name;
    return {};
}

std::vector<ScriptCommand> parseScript(std::istream& in) {
    std::vector<ScriptCommand> script;
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string_view content = trimmed(text);
        if (content.empty() || content.front() == '#') continue;
        script.push_back(parseLine(text, line));
    }
    return script;
}

std::vector<ScriptCommand> readScriptFile(const std::string& file) {
    std::ifstream in;
    if (file != "-") {
        in.open(file, std::ios::binary);
        if (!in) throw ScriptError("cannot read the key script \"" + file + "\"");
    }
    try {
        return parseScript(file == "-" ? std::cin : in);
    } catch (const ScriptError& error) {
        throw ScriptError(file + ": " + error.what());
    }
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> script, std::ostream& standardOutput)
    : script_(std::move(script)), out_(standardOutput) {}

std::optional<std::string> ScriptPlayer::nextKey(const console::Screen& screen) {
    if (!pending_.empty()) {
        std::string key = std::move(pending_.front());
        pending_.pop_front();
        return key;
    }
    if (idleLeft_ > 0) {
        --idleLeft_;
        return std::string();
    }
    while (next_ < script_.size()) {
        const ScriptCommand& command = script_[next_++];
        switch (command.kind) {
        case ScriptCommand::Kind::Idle:
            if (command.count > 0) {
                idleLeft_ = command.count - 1;
                return std::string();
            }
            break;
        case ScriptCommand::Kind::Keys:
            if (!command.keys.empty()) {
                pending_.assign(command.keys.begin() + 1, command.keys.end());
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

std::string ScriptedHost::pollKey(const console::Screen& screen) {
    std::string userKey = user_.pollKey(screen); // shows the frame, takes the read's time
    if (player_.usedUp()) return userKey;
    if (std::optional<std::string> key = player_.nextKey(screen)) return std::move(*key);
    return userKey; // the script is used up at this read: the person's keys from here on
}

void ScriptPlayer::write(const std::string& file, const std::string& bytes) {
    if (file == "-") {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
