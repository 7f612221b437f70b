// The parameter options: each value converted like a typed answer and refused where the
// parameter screen would ask again.
#include "control/parameter_options.hpp"

#include <cmath>

#include "base/quoted.hpp"
#include "control/parameter_rules.hpp"
#include "tools/decimal_number.hpp"

namespace pendulum::control {

const ParameterOption* findParameterOption(std::string_view name) {
    // The match is exact, dashes included; the pointer refers into the constant table, so it stays
    // valid for the whole program.
    for (const ParameterOption& option : parameterOptionTable)
        if (option.name == name) return &option;
    return nullptr;
}

void setParameterOption(ParameterOptions& options, const ParameterOption& option, const std::string& text) {
    const std::optional<float> value = singleFromText(text);
    if (!value) throw RefusedValue(base::quoted(text) + " is not a number (or too large)");
    // Default parameters supply the length 1 and mass 1 that a ratio is multiplied with for its
    // check; no option changes either.
    const core::PendulumParameters start;
    if (option.check == ValueCheck::Ratio && ratioRefused(*value, start.length1))
        throw RefusedValue(text + " is refused: the ratio must be above 0");
    if (option.check == ValueCheck::StepSize && stepSizeRefused(*value))
        throw RefusedValue(text + " is refused: the step size must be above 0");
    // Reached only after every check, so a refused value leaves `options` as it was.
    options.*option.target = *value;
    // The text is read a second time, straight into a double: "0.02" stays the double nearest 0.02
    // instead of the single's 0.01999999955.
    if (option.target == &ParameterOptions::stepSize)
        tools::readDecimal(text.data(), text.data() + text.size(), options.stepSizeDecimal.emplace());
}

std::optional<float> singleFromText(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = tools::readDecimal(text.data(), end, value);
    // Reading must stop exactly at the end of the text, so "0.5x" is refused rather than taken as
    // 0.5.
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    // A finite double can still be too large for a single: 1e39 exceeds the limit of about 3.4e38
    // and gives an empty result.
    const float single = static_cast<float>(value);
    if (!std::isfinite(single))
        return std::nullopt;
    return single == 0.0f ? 0.0f : single; // minus zero is zero
}

core::PendulumParameters applyParameterOptions(core::PendulumParameters p,
                                               const ParameterOptions& options) {
    // The screen's order: the ratios, then the spacing of the velocities is taken, then
    // the velocities, then the step size.
    if (options.lengthRatio)
        p.length2 = scaledByRatio(*options.lengthRatio, p.length1);
    if (options.massRatio)
        p.mass2 = scaledByRatio(*options.massRatio, p.mass1);
    // Must come before the first velocity is overwritten: with 7 and 7.01 the spacing is 0.01, so
    // a new velocity of 3 alone makes the other 3.01.
    const float velocityOffset = velocityOffsetOf(p);
    if (options.velocity)
        p.initialVelocity = *options.velocity;
    // An explicit other velocity wins over the spacing; with neither velocity given, both keep
    // their values.
    if (options.otherVelocity)
        p.otherInitialVelocity = *options.otherVelocity;
    else if (options.velocity)
        p.otherInitialVelocity = suggestedOtherVelocity(p.initialVelocity, velocityOffset);
    if (options.stepSize)
        p.stepSize = *options.stepSize;
    return p;
}

} // namespace pendulum::control
