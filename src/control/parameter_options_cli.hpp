#pragma once
// The parameter options' table (control/parameter_options.hpp) on a CLI11 command line:
// for the native program's command line and the lab's commands. The page reads the same
// table without CLI11.
#include <string>

#include <CLI/CLI.hpp>

#include "control/parameter_options.hpp"

namespace pendulum::control {

// Adds the table's options to `app`, storing into `options`. A refused value is a
// CLI::ValidationError from app.parse naming the option and the reason. `stepHelp`
// replaces the description of --step (a command whose step means something more).
inline void addParameterOptions(CLI::App& app, ParameterOptions& options, const std::string& stepHelp = {}) {
    for (const ParameterOption& option : parameterOptionTable) {
        const std::string name(option.name);
        const bool isStep = option.target == &ParameterOptions::stepSize;
        app.add_option_function<std::string>(
               name,
               [&options, &option, name](const std::string& text) {
                   try {
                       setParameterOption(options, option, text);
                   } catch (const RefusedValue& refused) {
                       throw CLI::ValidationError(name, refused.what());
                   }
               },
               isStep && !stepHelp.empty() ? stepHelp : std::string(option.help))
            ->type_name(std::string(option.valueName));
    }
}

} // namespace pendulum::control
