#pragma once
// The pendulum's parameters as options: the same five values the parameter screen asks
// for, checked as the screen checks them, in one table that every reader of options uses:
// the command line of the interactive program and of every lab command
// (control/parameter_options_cli.hpp) and the page's address, which needs no command-line
// library.
//
//   --length-ratio R     length 2 / length 1, above 0
//   --mass-ratio R       mass 2 / mass 1, above 0
//   --velocity V         start velocity of the upper rod, trajectory 1 (rad/s)
//   --other-velocity V   the same for trajectory 2; without it, V plus the spacing of the
//                        start values, as the screen suggests
//   --step H             integration step size in seconds, above 0
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/pendulum.hpp"

namespace pendulum::control {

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

// What the parameter screen refuses of a value.
enum class ValueCheck { Ratio, Velocity, StepSize };

// One parameter option: its name (with the dashes), the name of its value in the usage,
// what it means, how its value is checked and where it is stored.
struct ParameterOption {
    std::string_view name;
    std::string_view valueName;
    std::string_view help;
    ValueCheck check;
    std::optional<float> ParameterOptions::*target;
};

inline constexpr std::array<ParameterOption, 5> parameterOptionTable{{
    {option::lengthRatio, "R", "ratio of length 2 to length 1, above 0 (default 2)", ValueCheck::Ratio,
     &ParameterOptions::lengthRatio},
    {option::massRatio, "R", "ratio of mass 2 to mass 1, above 0 (default 0.5)", ValueCheck::Ratio,
     &ParameterOptions::massRatio},
    {option::velocity, "V", "start velocity of mass 1, trajectory 1, in radians/sec. (default 7)",
     ValueCheck::Velocity, &ParameterOptions::velocity},
    {option::otherVelocity, "V", "start velocity of mass 1, trajectory 2 (default: --velocity + 0.01)",
     ValueCheck::Velocity, &ParameterOptions::otherVelocity},
    {option::step, "H", "integration step size in seconds, above 0 (default 0.02)", ValueCheck::StepSize,
     &ParameterOptions::stepSize},
}};

// The option of the table named `name` ("--velocity"); null for none.
const ParameterOption* findParameterOption(std::string_view name);

// A value the option refuses; what() says why, without the option's name ("\"abc\" is not
// a number (or too large)").
class RefusedValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks `text` as the value of `option` and stores it into `options` (the step also as
// written). Throws RefusedValue where the parameter screen would ask again.
void setParameterOption(ParameterOptions& options, const ParameterOption& option, const std::string& text);

// The text of an option value as a single, as the parameter screen converts a typed
// answer: the decimal value rounded once to single, minus zero as zero. Empty when the
// text is no number or its value is not finite in single precision.
std::optional<float> singleFromText(const std::string& text);

// What the parameter screen would store given these answers, the others taken with
// Enter: `base` with the given values applied in the screen's order.
core::PendulumParameters applyParameterOptions(core::PendulumParameters base,
                                               const ParameterOptions& options);

} // namespace pendulum::control
