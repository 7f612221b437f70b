// The program's whole command line, read as main reads it (its adapter, host, host
// options such as the terminal's, parameters, key script, --help and --version): any
// words give a run to start or an exit status, 0 or 2 for a bad command line, and a
// headless run always has its script. Nothing is run.
//
// Input: the words, separated by NUL bytes (command_words.hpp). A command line that names
// a lab command is left to lab_options_fuzz and lab_output_fuzz; one with a word holding
// a '/' is left out, so that a key script is only ever a file of the working folder (never
// /dev/zero). Standard input, for "--script -", is empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_words.hpp"

#define main programMain
#include "main.cpp"
#undef main

namespace {

// The names of the lab's commands, each a word that runs one.
const std::vector<std::string>& labCommandNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
#if PENDULUM_LAB
        CLI::App probe;
        const lab::LabCommands commands(probe);
        for (const CLI::App* command : probe.get_subcommands([](const CLI::App*) { return true; }))
            found.push_back(command->get_name());
#endif
        return found;
    }();
    return names;
}

// Standard input, which "--script -" reads, is empty.
void emptyStandardInput() {
    static const bool done = std::freopen("/dev/null", "r", stdin) != nullptr;
    if (!done) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    emptyStandardInput();
    pendulum::fuzz::CommandWords command(data, size);
    for (const std::string& word : command.words()) {
        if (word.find('/') != std::string::npos) return 0;
        const auto& lab = labCommandNames();
        if (std::find(lab.begin(), lab.end(), word) != lab.end()) return 0;
    }
    // One set of options for every input, as building them takes longer than reading most
    // command lines; each read starts from the options' defaults.
    static CommandLine commandLine;
    const std::variant<RunRequest, int> request = commandLine.read(command.argc(), command.argv());
    if (const int* status = std::get_if<int>(&request)) {
        if (*status != 0 && *status != exitBadCommandLine) __builtin_trap();
        return 0;
    }
    const RunRequest& run = std::get<RunRequest>(request);
    if (run.headless && !run.script) __builtin_trap();
    return 0;
}
