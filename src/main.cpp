// pendulum: the command line, the host it chooses, and the program run on it.
//
//   pendulum [--adapter vga|ega|cga|hercules|none] [--headless --script FILE] [--help] [--version]
//
// Exit status: 0 after a normal end, 1 after an unrecoverable error, 2 for a bad command
// line (including a key script that cannot be read).
#include <CLI/CLI.hpp>

#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/errors.hpp"
#include "control/program.hpp"
#include "hosts/headless/headless_host.hpp"
#include "hosts/sdl/sdl_host.hpp"

namespace {

using namespace pendulum;

constexpr int exitBadCommandLine = 2;
constexpr int exitUnrecoverable = 1;

void report(const std::string& message) { std::cerr << "pendulum: " << message << '\n'; }

// Runs the program to its end on `host` and gives the exit status. `afterFailure` is
// called with the console when the program ends with a non-zero status.
int runProgram(console::Host& host, console::Adapter adapter,
               const std::function<void(control::Program&)>& prepare,
               const std::function<void(console::Console&)>& afterFailure) {
    console::Console console(host, adapter);
    control::Program program(console, ".");
    prepare(program);
    int status = 0;
    try {
        control::run(program);
    } catch (const console::ProgramEnd& end) {
        if (!end.message().empty()) report(end.message());
        status = end.status();
    } catch (const std::exception& failure) {
        report(failure.what());
        status = exitUnrecoverable;
    }
    if (status != 0) afterFailure(console);
    return status;
}

int runHeadless(const std::string& scriptFile, console::Adapter adapter) {
    std::vector<hosts::ScriptCommand> script;
    try {
        if (scriptFile == "-") {
            script = hosts::parseScript(std::cin);
        } else {
            std::ifstream in(scriptFile, std::ios::binary);
            if (!in) {
                report("cannot read the key script \"" + scriptFile + "\"");
                return exitBadCommandLine;
            }
            script = hosts::parseScript(in);
        }
    } catch (const hosts::ScriptError& error) {
        report(scriptFile + ": " + error.what());
        return exitBadCommandLine;
    }
    hosts::HeadlessHost host(std::move(script), std::cout);
    hosts::installStopSignals();
    return runProgram(
        host, adapter,
        [&host](control::Program& program) {
            host.setStateSource([&program] { return control::stateJson(program); });
        },
        [](console::Console&) {});
}

int runInWindow(console::Adapter adapter) {
    std::unique_ptr<hosts::SdlHost> host;
    try {
        host = std::make_unique<hosts::SdlHost>();
    } catch (const std::exception& failure) {
        report(std::string("cannot open a window (") + failure.what() +
               "); to run without a display: pendulum --headless --script FILE");
        return exitUnrecoverable;
    }
    return runProgram(
        *host, adapter, [](control::Program&) {},
        // Keep the last screen up so the user can read why the program ended.
        [&host](console::Console& console) { host->holdUntilKey(console.screen()); });
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Double pendulum: two copies of one pendulum, started almost alike, drift apart.",
                 "pendulum"};
    std::string adapterName = "vga";
    bool headless = false;
    std::string scriptFile;
    app.add_option("--adapter", adapterName, "display adapter the console emulates")
        ->check(CLI::IsMember({"vga", "ega", "cga", "hercules", "none"}))
        ->capture_default_str();
    auto* headlessFlag = app.add_flag("--headless", headless, "run without a display, from a key script");
    auto* scriptOption =
        app.add_option("--script", scriptFile, "key script for --headless (\"-\" standard input)")
            ->type_name("FILE");
    app.set_version_flag("--version", std::string("pendulum ") + PENDULUM_VERSION);
    app.failure_message(CLI::FailureMessage::help);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : exitBadCommandLine;
    }

    if (headlessFlag->count() > 0 && scriptOption->count() == 0) {
        report("--headless needs a key script: --headless --script FILE");
        return exitBadCommandLine;
    }
    if (scriptOption->count() > 0 && headlessFlag->count() == 0) {
        report("--script is only for runs without a display: --headless --script FILE");
        return exitBadCommandLine;
    }
    const auto adapter = console::parseAdapter(adapterName);
    if (!adapter) {
        report("unknown adapter \"" + adapterName + "\" (vga, ega, cga, hercules or none)");
        return exitBadCommandLine;
    }
    return headless ? runHeadless(scriptFile, *adapter) : runInWindow(*adapter);
}
