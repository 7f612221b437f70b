// pendulum: the command line, the host it chooses, and the program run on it.
//
//   pendulum [--adapter vga|ega|cga|hercules|none] [--host NAME] [host options]
//            [--headless] [--script FILE] [--verbose]
//            [parameters] [--help] [--version]
//   pendulum record|lyapunov|capture ...   (lab/commands.hpp)
//
// Without --host the program runs on the first host of hostOrder that opens here (a
// window where a display is found, else the terminal it was started from), else says in
// one line why none can.
//
// Exit status: 0 after a normal end, 1 after an unrecoverable error, 2 for a bad command
// line (including a key script that cannot be read).
//
// The page's program (PENDULUM_COMMAND_LINE 0) has no command line: the page hands it the
// options of its address as words "--name=value", --adapter and the parameter options
// alone, read through the options' own table without a command-line library.
#ifndef PENDULUM_COMMAND_LINE
#define PENDULUM_COMMAND_LINE 1
#endif
#if PENDULUM_COMMAND_LINE
#include <CLI/CLI.hpp>

#include <deque>
#include <iostream>
#endif

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/errors.hpp"
#include "base/stop_signals.hpp"
#include "console/console.hpp"
#include "control/parameter_options.hpp"
#include "control/program.hpp"
#include "hosts_of_this_build.hpp"
#if PENDULUM_COMMAND_LINE
#include "control/parameter_options_cli.hpp"
#include "hosts/headless/headless_host.hpp"
#include "script/key_script.hpp"
#endif
#if PENDULUM_LAB
#include "lab/commands.hpp"
#endif

namespace {

using namespace pendulum;

constexpr int exitBadCommandLine = 2;
constexpr int exitUnrecoverable = 1;

void report(const std::string& message) {
    std::fputs(("pendulum: " + message + "\n").c_str(), stderr);
}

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

// Runs the program to its end on `host` and gives the exit status. The host is offered
// the program's records (for a key script's `state` command or the page's test interface).
// The reason for an end after an error goes to standard error; then the host has its part
// of the end. `startParameters` are the first run's: the built-in values with the command
// line's.
int runProgram(console::Host& host, console::Adapter adapter,
               const core::PendulumParameters& startParameters) {
    console::Console console(host, adapter);
    control::Program program(console, ".");
    program.startParameters = startParameters;
    host.setStateSource([&program] { return control::stateJson(program); });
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

#if PENDULUM_COMMAND_LINE
int runHeadless(std::vector<script::ScriptCommand> script, console::Adapter adapter,
                const core::PendulumParameters& startParameters) {
    hosts::HeadlessHost host(std::move(script), std::cout);
    // A stop signal ends the run at the next key read, with status 0 as the end of the
    // script does. (The window host gets the same from SDL, which turns both signals
    // into a window close.)
    base::installStopSignals();
    return runProgram(host, adapter, startParameters);
}
#endif

// The hosts a person watches the program on, in the order they are tried: one line each.
// A build has those of them that it could build (hosts_of_this_build.hpp).
constexpr std::string_view hostOrder[] = {
    "window",
    "terminal",
    "page",
};

// The hosts of this build in the order they are tried.
std::vector<const hosts::HostEntry*> hostsInOrder() {
    std::vector<const hosts::HostEntry*> entries;
    for (const std::string_view name : hostOrder)
        for (const hosts::HostEntry& entry : hosts::hostsOfThisBuild)
            if (entry.name == name) entries.push_back(&entry);
    return entries;
}

#if PENDULUM_COMMAND_LINE
using KeyScript = std::vector<script::ScriptCommand>;
#else
struct KeyScript {}; // the page has no key scripts
#endif

// Runs the program on the host named `chosen`, or without a name on the first host that
// opens here, with the options given; driven by `script` first when there is one.
int runOnScreen(console::Adapter adapter, std::string_view chosen,
                std::optional<KeyScript> script,
                const core::PendulumParameters& startParameters,
                const hosts::HostOptions& options) {
    const std::string_view withoutAny = "to run without either: pendulum --headless --script FILE";
    std::string failures;
    for (const hosts::HostEntry* entry : hostsInOrder()) {
        if (!chosen.empty() && entry->name != chosen) continue;
        std::unique_ptr<console::Host> host;
        try {
            host = entry->open(options);
        } catch (const std::exception& failure) {
            failures += std::string(failures.empty() ? "" : "; ") + failure.what();
            continue;
        }
        if (!script) return runProgram(*host, adapter, startParameters);
#if PENDULUM_COMMAND_LINE
        // The script's keys first, then the person's.
        script::ScriptPlayer player(std::move(*script), std::cout);
        script::ScriptedHost scripted(*host, player);
        return runProgram(scripted, adapter, startParameters);
#endif

    }
    if (!chosen.empty())
        report(failures + "; to run without it: pendulum --headless --script FILE");
    else if (failures.empty())
        report("this build has no host to show the program on; " + std::string(withoutAny));
    else
        report("no display and no terminal: " + failures + "; " + std::string(withoutAny));
    return exitUnrecoverable;
}

// What the command line asks for when it asks for a run of the program.
struct RunRequest {
    console::Adapter adapter;
    bool headless = false;
    std::optional<KeyScript> script;
    std::string hostName;
    hosts::HostOptions hostOptions;
    core::PendulumParameters startParameters;
};

#if PENDULUM_COMMAND_LINE
// A host's own option as the command line gives it.
struct GivenHostOption {
    const hosts::HostEntry* entry;
    std::string name;
    std::string value;
    CLI::Option* option = nullptr;
};

// Adds each host's own options to `app` (into a deque, so the values CLI11 writes into
// stay put).
void addHostOptions(CLI::App& app, std::deque<GivenHostOption>& givenOptions) {
    for (const hosts::HostEntry* entry : hostsInOrder())
        for (const hosts::HostOption& option : entry->options) {
            GivenHostOption& given = givenOptions.emplace_back(GivenHostOption{entry, std::string(option.name), "", nullptr});
            const std::vector<std::string> values(option.values.begin(), option.values.end());
            given.option = app.add_option("--" + given.name, given.value, std::string(option.help))
                               ->check(CLI::IsMember(values));
        }
}

// Parses the command line: nothing when the program goes on, or the exit status after a
// refused command line, --help or --version.
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (app.exit(error) != 0) return exitBadCommandLine;
        // --help or --version: done once the text has reached standard output.
        if (!std::cout.flush()) {
            report("cannot write to standard output");
            return exitUnrecoverable;
        }
        return 0;
    }
    return std::nullopt;
}

// Puts the host options given into `hostOptions`; false, having said why, when one is
// for another host than the one chosen (or for none, with --headless).
bool takeHostOptions(const std::deque<GivenHostOption>& givenOptions, bool headless, const std::string& hostName,
                     hosts::HostOptions& hostOptions) {
    for (const GivenHostOption& given : givenOptions) {
        if (given.option->count() == 0) continue;
        if (headless || (!hostName.empty() && hostName != given.entry->name)) {
            report("--" + given.name + " is for --host " + std::string(given.entry->name));
            return false;
        }
        hostOptions.settings[given.name] = given.value;
    }
    return true;
}

// The command line's options, built once: read() reads one command line into the run it
// asks for, or the exit status when there is nothing more to do (--help, --version, a lab
// command, which runs here, a refused command line). Each read starts from the options'
// defaults, so that reading several command lines with one set of options gives what a
// fresh set would give each.
class CommandLine {
public:
    CommandLine() : app_{"Double pendulum: two copies of one pendulum, started almost alike, drift apart.", "pendulum"} {
        app_.add_option("--adapter", adapterName_, "display adapter the console emulates")
            ->check(CLI::IsMember(adapterNames()))
            ->capture_default_str();
        headlessFlag_ = app_.add_flag("--headless", headless_, "run without a display, from a key script");
        scriptOption_ =
            app_.add_option("--script", scriptFile_,
                            "key script (\"-\" standard input): its keys come first; with --headless "
                            "the program ends when it is used up, otherwise your keys take over")
                ->type_name("FILE");
        control::addParameterOptions(app_, parameterOptions_);
#if PENDULUM_LAB
        labCommands_.emplace(app_);
#endif
        app_.add_flag("--verbose", hostOptions_.verbose,
                      "say on standard error how the program is shown (the window's renderer)");
        std::vector<std::string> hostNames;
        for (const hosts::HostEntry* entry : hostsInOrder()) hostNames.emplace_back(entry->name);
        hostOption_ = app_.add_option("--host", hostName_, "where to show the screen (default: the first that opens)")
                          ->check(CLI::IsMember(hostNames));
        addHostOptions(app_, givenOptions_);
        app_.set_version_flag("--version", std::string("pendulum ") + PENDULUM_VERSION);
        app_.failure_message(CLI::FailureMessage::help);
    }
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    std::variant<RunRequest, int> read(int argc, char** argv) {
        app_.clear();
        adapterName_ = "vga";
        headless_ = false;
        scriptFile_.clear();
        hostOptions_ = {};
        parameterOptions_ = {};
        hostName_.clear();
        for (GivenHostOption& given : givenOptions_) given.value.clear();
#if PENDULUM_LAB
        labCommands_->restoreDefaults();
#endif

        if (const std::optional<int> status = parse(app_, argc, argv)) return *status;
#if PENDULUM_LAB
        if (const std::optional<int> status = labCommands_->run()) return *status;
#endif

        if (headlessFlag_->count() > 0 && scriptOption_->count() == 0) {
            report("--headless needs a key script: --headless --script FILE");
            return exitBadCommandLine;
        }
        if (headless_ && hostOption_->count() > 0) {
            report("--host and --headless exclude each other");
            return exitBadCommandLine;
        }
        hosts::HostOptions hostOptions = hostOptions_;
        if (!takeHostOptions(givenOptions_, headless_, hostName_, hostOptions)) return exitBadCommandLine;
        const auto adapter = console::parseAdapter(adapterName_);
        if (!adapter) {
            report("unknown adapter \"" + adapterName_ + "\" (" + adapterList() + ")");
            return exitBadCommandLine;
        }
        std::optional<std::vector<script::ScriptCommand>> script;
        if (scriptOption_->count() > 0) {
            try {
                script = script::readScriptFile(scriptFile_);
            } catch (const script::ScriptError& error) {
                report(error.what());
                return exitBadCommandLine;
            }
        }
        const core::PendulumParameters startParameters = control::applyParameterOptions({}, parameterOptions_);
        return RunRequest{*adapter, headless_, std::move(script), hostName_, std::move(hostOptions), startParameters};
    }

private:
    CLI::App app_;
    std::string adapterName_ = "vga";
    bool headless_ = false;
    std::string scriptFile_;
    hosts::HostOptions hostOptions_;
    control::ParameterOptions parameterOptions_;
    std::string hostName_;
    std::deque<GivenHostOption> givenOptions_;
    CLI::Option* headlessFlag_ = nullptr;
    CLI::Option* scriptOption_ = nullptr;
    CLI::Option* hostOption_ = nullptr;
#if PENDULUM_LAB
    std::optional<lab::LabCommands> labCommands_; // made after the options before it, as --help lists them
#endif
};

// Reads the command line once. Kept out of main: in the page only the functions that can
// be on the stack while the host waits are built to unwind and resume, main among them,
// and this one never is.
[[gnu::noinline]] std::variant<RunRequest, int> readCommandLine(int argc, char** argv) {
    CommandLine commandLine;
    return commandLine.read(argc, argv);
}
#else
// Reads the page's words, each "--name=value" with the name of --adapter or of a
// parameter option, checked as the command line checks them: the run they ask for, or
// status 2 after saying which option is refused and why ("--velocity: ...").
[[gnu::noinline]] std::variant<RunRequest, int> readCommandLine(int argc, char** argv) {
    RunRequest request;
    request.adapter = console::Adapter::vga;
    control::ParameterOptions parameterOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        const std::size_t equals = word.find('=');
        const std::string name(word.substr(0, equals));
        const std::string value(equals == std::string_view::npos ? "" : word.substr(equals + 1));
        if (name == "--adapter") {
            const auto adapter = console::parseAdapter(value);
            if (!adapter) {
                report(name + ": \"" + value + "\" is none of " + adapterList());
                return exitBadCommandLine;
            }
            request.adapter = *adapter;
            continue;
        }
        const control::ParameterOption* option = control::findParameterOption(name);
        if (option == nullptr || equals == std::string_view::npos) {
            report(name + ": not an option of the page");
            return exitBadCommandLine;
        }
        try {
            control::setParameterOption(parameterOptions, *option, value);
        } catch (const control::RefusedValue& refused) {
            report(name + ": " + refused.what());
            return exitBadCommandLine;
        }
    }
    request.startParameters = control::applyParameterOptions({}, parameterOptions);
    return request;
}
#endif

} // namespace

int main(int argc, char** argv) {
    std::variant<RunRequest, int> request = readCommandLine(argc, argv);
    if (const int* status = std::get_if<int>(&request)) return *status;
    RunRequest& run = std::get<RunRequest>(request);
#if PENDULUM_COMMAND_LINE
    if (run.headless) return runHeadless(std::move(*run.script), run.adapter, run.startParameters);
#endif
    return runOnScreen(run.adapter, run.hostName, std::move(run.script), run.startParameters, run.hostOptions);
}
