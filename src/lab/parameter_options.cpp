// The parameter options: each value converted like a typed answer and refused where the
// parameter screen would ask again.
#include "lab/parameter_options.hpp"

#include <charconv>
#include <cmath>

#include "control/parameter_rules.hpp"

namespace pendulum::lab {

namespace {

// Registers the five pendulum parameter options and later applies the given ones to a set of
// parameters. During the parse each text is converted to a single and checked, and only an
// accepted value reaches the options struct, which must outlive the parse. applyParameterOptions
// then overlays those values on its base, where the order of the steps matters because some
// results derive from others.
enum class Check { Ratio, Velocity, StepSize };

// A velocity has no rule beyond being a finite number, so negative values and 0 pass.
float checkedValue(const std::string& name, const std::string& text, Check check) {
    const std::optional<float> value = singleFromText(text);
    if (!value)
        throw CLI::ValidationError(name, "\"" + text + "\" is not a number (or too large)");
    // The ratio rule also needs an upper value to scale; the default length1 serves for both ratio
    // options.
    const core::PendulumParameters start;
    if (check == Check::Ratio && control::ratioRefused(*value, start.length1))
        throw CLI::ValidationError(name, text + " is refused: the ratio must be above 0");
    if (check == Check::StepSize && control::stepSizeRefused(*value))
        throw CLI::ValidationError(name, text + " is refused: the step size must be above 0");
    return *value;
}

void addOption(CLI::App& app, const std::string& name, std::optional<float>& target, Check check,
               const std::string& help, const std::string& typeName,
               std::optional<double>* decimal = nullptr) {
    app.add_option_function<std::string>(
           name,
           [&target, name, check, decimal](const std::string& text) {
               // This comes first because it throws on a refused text, leaving both the single and
               // the decimal untouched.
               target = checkedValue(name, text, check);
               // The result needs no check, since checkedValue has already parsed this same text
               // in full. Parsing again keeps the digits that rounding to single loses: 0.02 as a
               // single is about 0.0199999996.
               if (decimal != nullptr)
                   std::from_chars(text.data(), text.data() + text.size(), decimal->emplace());
           },
           help)
        ->type_name(typeName);
}

} // namespace

void addParameterOptions(CLI::App& app, ParameterOptions& options, const std::string& stepHelp) {
    addOption(app, option::lengthRatio, options.lengthRatio, Check::Ratio,
              "ratio of length 2 to length 1, above 0 (default 2)", "R");
    addOption(app, option::massRatio, options.massRatio, Check::Ratio,
              "ratio of mass 2 to mass 1, above 0 (default 0.5)", "R");
    addOption(app, option::velocity, options.velocity, Check::Velocity,
              "start velocity of mass 1, trajectory 1, in radians/sec. (default 7)", "V");
    addOption(app, option::otherVelocity, options.otherVelocity, Check::Velocity,
              "start velocity of mass 1, trajectory 2 (default: --velocity + 0.01)", "V");
    // Only the step passes a place for its decimal value; the other options are kept as singles
    // alone.
    addOption(app, option::step, options.stepSize, Check::StepSize,
              stepHelp.empty() ? "integration step size in seconds, above 0 (default 0.02)"
                               : stepHelp,
              "H", &options.stepSizeDecimal);
}

std::optional<float> singleFromText(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Text left over, as in "3x", is refused, and so is "inf", which from_chars itself accepts.
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    const float single = static_cast<float>(value);
    // A second test is needed because 1e39 is finite as a double but too large for a single.
    if (!std::isfinite(single))
        return std::nullopt;
    return single == 0.0f ? 0.0f : single; // minus zero is zero
}

core::PendulumParameters applyParameterOptions(core::PendulumParameters p,
                                               const ParameterOptions& options) {
    // The screen's order: the ratios, then the spacing of the velocities is taken, then
    // the velocities, then the step size.
    if (options.lengthRatio)
        p.length2 = control::scaledByRatio(*options.lengthRatio, p.length1);
    if (options.massRatio)
        p.mass2 = control::scaledByRatio(*options.massRatio, p.mass1);
    // Must be read before initialVelocity changes. From velocities 7 and 7.01 the spacing is 0.01,
    // so --velocity 5 alone gives trajectory 2 about 5.01; read later, it would be measured from
    // 5.
    const float velocityOffset = control::velocityOffsetOf(p);
    if (options.velocity)
        p.initialVelocity = *options.velocity;
    // An explicit second velocity wins over the derived one. With neither velocity given, both
    // stay as they are in p.
    if (options.otherVelocity)
        p.otherInitialVelocity = *options.otherVelocity;
    else if (options.velocity)
        p.otherInitialVelocity = control::suggestedOtherVelocity(p.initialVelocity, velocityOffset);
    if (options.stepSize)
        p.stepSize = *options.stepSize;
    return p;
}

} // namespace pendulum::lab
