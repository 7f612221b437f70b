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
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "control/program.hpp"
#include "hosts/headless/headless_host.hpp"
#include "hosts_of_this_build.hpp"

namespace {

using namespace pendulum;

constexpr int exitBadCommandLine = 2;
constexpr int exitUnrecoverable = 1;

void report(const std::string& message) { std::cerr << "pendulum: " << message << '\n'; }

// The names --adapter takes, in the order of the adapter table.
std::vector<std::string> adapterNames() {
    std::vector<std::string> names;
    for (const console::AdapterInfo& info : console::adapters) names.emplace_back(info.name);
    return names;
}

// Those names as a sentence: "vga, ega, cga, hercules or none".
std::string adapterList() {
    const std::vector<std::string> names = adapterNames();
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

// Runs the program to its end on `host` and gives the exit status. The reason for an
// end after an error goes to standard error; then the host has its part of the end.
int runProgram(console::Host& host, console::Adapter adapter,
               const std::function<void(control::Program&)>& prepare) {
    console::Console console(host, adapter);
    control::Program program(console, ".");
    prepare(program);
    int status = 0;
    std::string reason;
    try {
        control::run(program);
    } catch (const base::ProgramEnd& end) {
        status = end.status();
        reason = end.message();
    } catch (const std::exception& failure) {
        status = exitUnrecoverable;
        reason = failure.what();
    }
    if (!reason.empty()) report(reason);
    host.programEnded(status, reason, console.screen());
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
    return runProgram(host, adapter, [&host](control::Program& program) {
        host.setStateSource([&program] { return control::stateJson(program); });
    });
}

// The hosts a person watches the program on, in the order they are tried: one line each.
// A build has those of them that it could build (hosts_of_this_build.hpp).
constexpr std::string_view hostOrder[] = {
    "window",
};

// Runs the program on the first host of hostOrder that opens here.
int runOnScreen(console::Adapter adapter) {
    std::string failures;
    for (const std::string_view name : hostOrder) {
        for (const hosts::HostEntry& entry : hosts::hostsOfThisBuild) {
            if (entry.name != name) continue;
            std::unique_ptr<console::Host> host;
            try {
                host = entry.open();
            } catch (const std::exception& failure) {
                failures += std::string(failures.empty() ? "" : "; ") + failure.what();
                continue;
            }
            return runProgram(*host, adapter, [](control::Program&) {});
        }
    }
    if (failures.empty()) failures = "this build has no host to show the program on";
    report(failures + "; to run without a display: pendulum --headless --script FILE");
    return exitUnrecoverable;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Double pendulum: two copies of one pendulum, started almost alike, drift apart.",
                 "pendulum"};
    std::string adapterName = "vga";
    bool headless = false;
    std::string scriptFile;
    app.add_option("--adapter", adapterName, "display adapter the console emulates")
        ->check(CLI::IsMember(adapterNames()))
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
        report("unknown adapter \"" + adapterName + "\" (" + adapterList() + ")");
        return exitBadCommandLine;
    }
    return headless ? runHeadless(scriptFile, *adapter) : runOnScreen(*adapter);
}
