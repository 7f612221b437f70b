#pragma once
// The pendulum's parameters on the command line: the same five values the parameter
// screen asks for, checked as the screen checks them, for the interactive program and
// for every lab command.
//
//   --length-ratio R     length 2 / length 1, above 0
//   --mass-ratio R       mass 2 / mass 1, above 0
//   --velocity V         start velocity of the upper rod, trajectory 1 (rad/s)
//   --other-velocity V   the same for trajectory 2; without it, V plus the spacing of the
//                        start values, as the screen suggests
//   --step H             integration step size in seconds, above 0
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "core/pendulum.hpp"

namespace pendulum::lab {

// The values given; an option not given is empty.
struct ParameterOptions {
    std::optional<float> lengthRatio;
    std::optional<float> massRatio;
    std::optional<float> velocity;
    std::optional<float> otherVelocity;
    std::optional<float> stepSize;
    std::optional<double> stepSizeDecimal; // the step as written, for work in double
};

// The option names, for messages.
namespace option {
inline constexpr const char* lengthRatio = "--length-ratio";
inline constexpr const char* massRatio = "--mass-ratio";
inline constexpr const char* velocity = "--velocity";
inline constexpr const char* otherVelocity = "--other-velocity";
inline constexpr const char* step = "--step";
} // namespace option

// Adds the five options to `app`, storing into `options`. A refused value is a
// CLI::ValidationError from app.parse naming the option and the reason. `stepHelp`
// replaces the description of --step (a command whose step means something more).
void addParameterOptions(CLI::App& app, ParameterOptions& options,
                         const std::string& stepHelp = {});

// The text of an option value as a single, as the parameter screen converts a typed
// answer: the decimal value rounded once to single, minus zero as zero. Empty when the
// text is no number or its value is not finite in single precision.
std::optional<float> singleFromText(const std::string& text);

// What the parameter screen would store given these answers, the others taken with
// Enter: `base` with the given values applied in the screen's order.
core::PendulumParameters applyParameterOptions(core::PendulumParameters base,
                                               const ParameterOptions& options);

} // namespace pendulum::lab
