#pragma once
// The lab commands beside the interactive program, as subcommands of its command line:
//
//   pendulum record --passes N [--every K] [-o FILE.csv] [parameters]
//   pendulum lyapunov [--time T] [--step H] [--plot FILE.png] [--json] [parameters]
//   pendulum capture --passes N [--every K] [--adapter A] -o FILE.gif [parameters]
//
// Exit status: 0 when done, 1 when the run ended with an error or was interrupted, or the
// output could not be written, 2 for a bad command line.
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

namespace pendulum::lab {

class LabCommands {
public:
    // Adds the three subcommands to `app`.
    explicit LabCommands(CLI::App& app);
    ~LabCommands();
    LabCommands(const LabCommands&) = delete;
    LabCommands& operator=(const LabCommands&) = delete;

    // Every setting back to its default, as before the first parse: reading another command
    // line with the same options (after app.clear()) then gives what fresh options would.
    void restoreDefaults();

    // After app.parse: the exit status of the command chosen, or empty when the command
    // line chose none (the interactive program runs).
    std::optional<int> run() const;

private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
    CLI::App& app_;
};

} // namespace pendulum::lab
