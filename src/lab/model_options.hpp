#pragma once
// The lab's own options beside the parameter options: which pendulum (its constants) and
// where it starts. The interactive program keeps its pendulum and its start.
//
//   --gravity G   acceleration of gravity, length units per second squared, not below 0 (9.8)
//   --length1 L   the upper rod's length, above 0 (1); --length-ratio scales the lower rod to it
//   --mass1 M     the upper mass, above 0 (1); --mass-ratio scales the lower mass to it
//   --theta1 A    the upper rod's start angle in radians from the downward vertical (0)
//   --theta2 A    the lower rod's start angle, absolute, as the program's state holds it (0)
//   --omega2 W    the lower rod's start velocity in rad/s (0); --velocity is the upper rod's
//
// Each value is read as the parameter screen reads a typed answer (singleFromText): the
// decimal rounded once to single.
#include <optional>

#include <CLI/CLI.hpp>

#include "core/pendulum.hpp"
#include "control/parameter_options.hpp"

namespace pendulum::lab {

struct ConstantOptions {
    std::optional<float> gravity;
    std::optional<float> length1;
    std::optional<float> mass1;
};

struct StartOptions {
    std::optional<float> theta1;
    std::optional<float> theta2;
    std::optional<float> omega2;
};

namespace option {
inline constexpr const char* gravity = "--gravity";
inline constexpr const char* length1 = "--length1";
inline constexpr const char* mass1 = "--mass1";
inline constexpr const char* theta1 = "--theta1";
inline constexpr const char* theta2 = "--theta2";
inline constexpr const char* omega2 = "--omega2";
} // namespace option

// Add the options to `app`. A refused value is a CLI::ValidationError from app.parse
// naming the option and the reason.
void addConstantOptions(CLI::App& app, ConstantOptions& options);
void addStartOptions(CLI::App& app, StartOptions& options);

// The pendulum of a lab command: the constants first (the lower rod and mass keep their
// default ratios to the upper ones), then the parameter options in the screen's order.
// With no constant given, exactly applyParameterOptions({}, parameters).
core::PendulumParameters labParameters(const control::ParameterOptions& parameters,
                                       const ConstantOptions& constants);

// Where a lab command's two trajectories start: the given angles and lower rod velocity,
// the upper rod at each trajectory's start velocity. With nothing given, the program's
// start (core::hangingStart).
core::RunStart labStart(const core::PendulumParameters& parameters, const StartOptions& start);

} // namespace pendulum::lab
