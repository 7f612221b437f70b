// The lab commands' options, for any words after a command's name: CLI11 reads them into
// the commands' settings or refuses them with a parse error; nothing else escapes, and
// nothing is run.
//
// Input: a byte choosing the command, then its words separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_words.hpp"
#include "lab/commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // One set of commands for every input, as building them takes longer than reading
    // most command lines; each parse starts from the options' defaults.
    static CLI::App app;
    static pendulum::lab::LabCommands commands(app);
    static const std::vector<CLI::App*> all = app.get_subcommands([](CLI::App*) { return true; });
    app.clear();
    commands.restoreDefaults();
    pendulum::fuzz::CommandWords words(data + 1, size - 1);
    // The command's name after the program's.
    std::string name = all[data[0] % all.size()]->get_name();
    std::vector<char*> argv = {words.argv()[0], name.data()};
    argv.insert(argv.end(), words.argv() + 1, words.argv() + words.argc());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
    }
    return 0;
}
