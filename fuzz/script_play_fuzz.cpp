// A key script played to the whole program by the headless host, its dumps written: any
// script that reads either runs to the program's end or stops at a dump it cannot write,
// and every dump written is whole (a text grid of full rows, the records as one JSON
// object, a PNG).
//
// Input: a byte that picks the emulated adapter and whether video.dat is there (as in
// program_fuzz), then the script. Each dump goes to a file of the fuzzer's own folder,
// whatever name the script gives ("-" is standard output, kept in memory); a script that
// idles or types more than 200 reads in all, or dumps more than a few times, is
// left out, so each input is quick.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "control/program.hpp"
#include "hosts/headless/headless_host.hpp"
#include "script/key_script.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"
#include "first_byte_start.hpp"
#include "memory_folder.hpp"

using namespace pendulum;
namespace fs = std::filesystem;

namespace {

const fs::path& workDirectory() {
    static const testing_support::TemporaryDirectory directory("pendulum-fuzz-script-play",
                                                                fuzz::memoryFolder());
    return directory.path();
}

constexpr std::int64_t mostReads = 200;

// The host of the input being played, behind the consoles that are made once and
// restarted for every input (fuzz::restartedConsole).
class InputHost : public console::Host {
public:
    void play(console::Host& host) { host_ = &host; }
    console::Key pollKey(const console::Screen& screen) override { return host_->pollKey(screen); }
    void idle(std::int32_t iterations) override { host_->idle(iterations); }
    void setStateSource(std::function<std::string()> source) override {
        host_->setStateSource(std::move(source));
    }
    void programEnded(int status, const std::string& reason, const console::Screen& lastScreen) override {
        host_->programEnded(status, reason, lastScreen);
    }

private:
    console::Host* host_ = nullptr;
};
constexpr std::size_t mostDumps = 8;

void checkDump(script::ScriptCommand::Kind kind, const std::string& bytes) {
    using Kind = script::ScriptCommand::Kind;
    if (kind == Kind::Text) {
        std::size_t rows = 0;
        for (const char c : bytes) rows += c == '\n';
        if (rows != 25 && rows != 30) __builtin_trap();
    } else if (kind == Kind::State) {
        if (bytes.empty() || bytes.front() != '{') __builtin_trap();
    } else if (kind == Kind::Screen) {
        if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::vector<script::ScriptCommand> script;
    try {
        script = script::parseScript(in);
    } catch (const script::ScriptError&) {
        return 0;
    }
    struct Dump {
        fs::path file;
        script::ScriptCommand::Kind kind;
    };
    std::vector<Dump> dumps;
    std::int64_t reads = 0;
    for (script::ScriptCommand& command : script) {
        reads += command.kind == script::ScriptCommand::Kind::Idle ? command.count
                                                                   : std::int64_t(command.keys.size());
        if (reads > mostReads) return 0;
        if (command.file.empty() || command.file == "-") continue;
        if (dumps.size() == mostDumps) return 0;
        command.file = (workDirectory() / ("dump" + std::to_string(dumps.size()))).string();
        dumps.push_back({command.file, command.kind});
    }
    std::error_code ignored;
    for (const Dump& dump : dumps) fs::remove(dump.file, ignored);

    const console::Adapter adapter = fuzz::prepareStart(data[0], workDirectory());

    std::ostringstream standardOutput;
    hosts::HeadlessHost host(std::move(script), standardOutput);
    static InputHost inputHost;
    console::Console& console = fuzz::restartedConsole(inputHost, adapter);
    inputHost.play(host);
    control::Program program(console, workDirectory());
    inputHost.setStateSource([&program] { return control::stateJson(program); });
    try {
        control::run(program);
    } catch (const base::ProgramEnd&) {
    }
    for (const Dump& dump : dumps)
        if (fs::exists(dump.file)) checkDump(dump.kind, testing_support::fileText(dump.file));
    return 0;
}
