// The constant and start options: each value read like a typed answer.
#include "lab/model_options.hpp"

#include <string>

#include "base/quoted.hpp"
#include "control/parameter_rules.hpp"
#include "core/numeric.hpp"

namespace pendulum::lab {

namespace {

// Turns the text of the constant and start options into optional singles, then builds from them
// the pendulum and the two start states a lab command runs. The add functions only register
// callbacks; the option structs are filled while the app parses, so they must outlive the parse
// and are read only after it. labParameters comes before labStart, which takes its result. An
// option left out stays empty, and the builders then use the default.
enum class Range { Any, NotNegative, Positive };

// The callback runs during the parse, after this call has returned: it therefore holds copies of
// the name and range, but a reference to the target. A refused value throws before the assignment,
// so the target keeps what it had.
void addOption(CLI::App& app, const std::string& name, std::optional<float>& target, Range range,
               const std::string& help, const std::string& typeName) {
    app.add_option_function<std::string>(
           name,
           [&target, name, range](const std::string& text) {
               const std::optional<float> value = control::singleFromText(text);
               if (!value)
                   throw CLI::ValidationError(name,
                                              base::quoted(text) + " is not a number (or too large)");
               if (range == Range::NotNegative && *value < 0)
                   throw CLI::ValidationError(name, text + " is refused: it must not be below 0");
               // The rounded single is tested, not the typed decimal, so a value that rounds to 0
               // is refused as well.
               if (range == Range::Positive && !(*value > 0))
                   throw CLI::ValidationError(name, text + " is refused: it must be above 0");
               target = value;
           },
           help)
        ->type_name(typeName);
}

} // namespace

void addConstantOptions(CLI::App& app, ConstantOptions& options) {
    addOption(app, option::gravity, options.gravity, Range::NotNegative,
              "acceleration of gravity in length units per second squared, not below 0 "
              "(default 9.8)",
              "G");
    addOption(app, option::length1, options.length1, Range::Positive,
              "length of the upper rod, above 0; --length-ratio gives the lower one (default 1)",
              "L");
    addOption(app, option::mass1, options.mass1, Range::Positive,
              "the upper mass, above 0; --mass-ratio gives the lower one (default 1)", "M");
}

void addStartOptions(CLI::App& app, StartOptions& options) {
    addOption(app, option::theta1, options.theta1, Range::Any,
              "start angle of the upper rod in radians from the downward vertical (default 0)",
              "A");
    addOption(app, option::theta2, options.theta2, Range::Any,
              "start angle of the lower rod in radians from the downward vertical, not relative "
              "to the upper rod (default 0)",
              "A");
    addOption(app, option::omega2, options.omega2, Range::Any,
              "start velocity of the lower rod in radians/sec.; --velocity is the upper rod's "
              "(default 0)",
              "W");
}

core::PendulumParameters labParameters(const control::ParameterOptions& parameters,
                                       const ConstantOptions& constants) {
    core::PendulumParameters p;
    if (constants.gravity)
        p.gravity = *constants.gravity;
    // The lower rod and mass keep their ratios to the upper ones, unless the ratio options
    // give others.
    if (constants.length1) {
        // The ratio must be taken before length1 is overwritten. With a ratio of 2, --length1 3
        // makes the lower rod 6.
        const float ratio = core::store(double{p.length2} / double{p.length1});
        p.length1 = *constants.length1;
        p.length2 = control::scaledByRatio(ratio, p.length1);
    }
    if (constants.mass1) {
        const float ratio = core::store(double{p.mass2} / double{p.mass1});
        p.mass1 = *constants.mass1;
        p.mass2 = control::scaledByRatio(ratio, p.mass1);
    }
    // Applied last, so that a given ratio option scales from the new upper length or mass and
    // replaces the lower one computed above.
    return control::applyParameterOptions(p, parameters);
}

core::RunStart labStart(const core::PendulumParameters& parameters, const StartOptions& start) {
    core::RunStart run = core::hangingStart(parameters);
    // Pointers, so that the loop writes into run itself. Both trajectories get the same angles and
    // lower velocity; omega1 is left as hangingStart set it for each.
    for (core::PendulumState* s : {&run.first, &run.second}) {
        s->theta1 = start.theta1.value_or(0.0f);
        s->theta2 = start.theta2.value_or(0.0f);
        s->omega2 = start.omega2.value_or(0.0f);
    }
    return run;
}

} // namespace pendulum::lab
