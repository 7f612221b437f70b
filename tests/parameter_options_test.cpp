// The pendulum's parameters on the command line: converted like typed answers, refused
// where the parameter screen asks again, and starting the first run exactly as the
// parameter screen would with the same answers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/parameter_options_cli.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"
#include "tools/field_entry.hpp"
#include "tools/video_settings.hpp"

namespace {

using namespace pendulum;
using testing_support::runPendulum;

// The folder each program run in these tests works in. It holds a video.dat from the moment it is
// constructed, so the file must be written before runPendulum is given the path.
struct Directory : testing_support::TemporaryDirectory {
    Directory() : TemporaryDirectory("pendulum-parameters") {
        write("video.dat", tools::formatVideoFile({3, 2.7f}));
    }
};

// Two groups of texts: those the screen's field can hold, checked against the field's own
// conversion, and those only a command line can deliver, such as exponents, words and a leading
// blank.
TEST(ParameterOptions, ConvertsAValueAsTheFieldConvertsATypedAnswer) {
    // Texts the field itself can take convert to the same single.
    for (const std::string text : {"2", ".5", "7.01", "-3", "-0", "0", "123.4567", "99999999",
                                   ".0000001"}) {
        SCOPED_TRACE(text);
        const std::optional<float> value = control::singleFromText(text);
        ASSERT_TRUE(value.has_value());
        // Compares bit patterns because == treats -0 and 0 as equal, so a lost sign in "-0" would
        // go unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*value),
                  std::bit_cast<std::uint32_t>(tools::convertFieldText(text)));
    }
    EXPECT_EQ(control::singleFromText("1e-3"), 0.001f);
    // 1e39 is a well-formed number but lies beyond the largest single, about 3.4e38. It must come
    // back empty instead of as infinity, just as the spelled-out "inf" does.
    for (const std::string text : {"", "abc", "5x", "1e39", "-1e39", "nan", "inf", "-inf", " 5"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(control::singleFromText(text).has_value());
    }
}

TEST(ParameterOptions, OneTableNamesEachOptionAndChecksItsValueWithoutACommandLine) {
    struct Case {
        const char* name;
        const char* text;
        // Points to the member the option should fill. Refused rows leave it null, which is
        // harmless because only the accepting branch dereferences it.
        std::optional<float> control::ParameterOptions::*target;
        float stored;       // when accepted
        const char* refusal; // when refused: what is said after the option's name
    };
    const Case cases[] = {
        {"--length-ratio", "3", &control::ParameterOptions::lengthRatio, 3.0f, nullptr},
        {"--length-ratio", "0", nullptr, 0, "0 is refused: the ratio must be above 0"},
        {"--mass-ratio", ".25", &control::ParameterOptions::massRatio, 0.25f, nullptr},
        {"--mass-ratio", "-1", nullptr, 0, "-1 is refused: the ratio must be above 0"},
        {"--velocity", "-4", &control::ParameterOptions::velocity, -4.0f, nullptr},
        {"--velocity", "x", nullptr, 0, "\"x\" is not a number (or too large)"},
        {"--other-velocity", "0", &control::ParameterOptions::otherVelocity, 0.0f, nullptr},
        {"--step", "0.01", &control::ParameterOptions::stepSize, 0.01f, nullptr},
        {"--step", "0", nullptr, 0, "0 is refused: the step size must be above 0"},
        {"--step", "1e39", nullptr, 0, "\"1e39\" is not a number (or too large)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        const control::ParameterOption* option = control::findParameterOption(c.name);
        // Has to be an ASSERT: the lines below dereference the option, so a name missing from the
        // table must end the test here.
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->name, c.name);
        control::ParameterOptions options;
        if (c.refusal == nullptr) {
            control::setParameterOption(options, *option, c.text);
            // The member is an optional, and an empty optional never equals a float, so this one
            // comparison checks both that the value was set and what it is.
            EXPECT_EQ(options.*c.target, c.stored);
        } else {
            // Only RefusedValue counts as a refusal. Returning normally reaches ADD_FAILURE, and
            // an exception of another type escapes and fails the test.
            try {
                control::setParameterOption(options, *option, c.text);
                ADD_FAILURE() << "accepted";
            } catch (const control::RefusedValue& refused) {
                EXPECT_STREQ(refused.what(), c.refusal);
            }
        }
    }
    control::ParameterOptions step;
    control::setParameterOption(step, *control::findParameterOption("--step"), "0.001");
    // A step that had passed through single precision would read about 0.00100000005 here and fail
    // the comparison.
    EXPECT_EQ(step.stepSizeDecimal, 0.001) << "the step as written, in double";
    // Near misses must not match: a name without its dashes, or one with "=5" attached, is not
    // looked up as --velocity.
    for (const char* unknown : {"--adapter", "velocity", "--theta1", "--velocity=5", ""})
        EXPECT_EQ(control::findParameterOption(unknown), nullptr) << unknown;
}

TEST(ParameterOptions, OptionsNotGivenKeepTheStartValuesAndTheVelocityKeepsItsSpacing) {
    const core::PendulumParameters start;
    const core::PendulumParameters none = control::applyParameterOptions(start, {});
    EXPECT_EQ(none.length2, start.length2);
    EXPECT_EQ(none.otherInitialVelocity, start.otherInitialVelocity);
    EXPECT_EQ(none.stepSize, start.stepSize);

    control::ParameterOptions velocityOnly;
    velocityOnly.velocity = 5.0f;
    // With only the first velocity given, the second is derived from it. The spacing is 7.01f -
    // 7.0f, about 0.0100002 because 7.01 has no exact single, and it is added in double before the
    // sum is rounded back to single.
    const core::PendulumParameters spaced = control::applyParameterOptions(start, velocityOnly);
    EXPECT_EQ(spaced.initialVelocity, 5.0f);
    // 5 plus the single-precision difference of 7.01 and 7, as the screen suggests.
    EXPECT_EQ(spaced.otherInitialVelocity, static_cast<float>(5.0 + double(7.01f - 7.0f)));
}

// The state dump of the first pass of the run that `script` reaches, run with `arguments`.
nlohmann::json firstPassState(const std::vector<std::string>& options, const std::string& script) {
    // A new folder for each call, so two runs whose states are compared cannot influence each
    // other through files.
    Directory dir;
    std::vector<std::string> arguments{"--headless", "--script", "-"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The dump command goes after the caller's script, so it reports on the run that script ended
    // in. An empty script dumps the run the program starts with.
    const auto run = runPendulum(dir.path(), arguments, script + "state -\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // Parsing with exceptions turned off yields a discarded value for bad output, which lets the
    // next check print what the program really wrote.
    nlohmann::json state = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(state.is_discarded()) << run.out;
    // Pins the dump to the first pass. States taken at different passes would differ even if both
    // runs had started alike.
    EXPECT_EQ(state["RunControls"]["stepCount"], 1);
    return state;
}

TEST(ParameterOptions, TheFirstRunStartsAsAfterNWithTheSameAnswers) {
    struct Case {
        std::vector<std::string> options;
        std::string answers; // typed at the five questions, Enter after each
    };
    // The spellings differ on purpose in the last case: 0.04 as an option and .04 on the screen
    // must lead to the same step.
    const std::vector<Case> cases = {
        {{"--length-ratio", "3", "--mass-ratio", ".25", "--velocity", "5", "--other-velocity",
          "5.5", "--step", ".01"},
         "type 3\nkey Enter\ntype .25\nkey Enter\ntype 5\nkey Enter\ntype 5.5\nkey Enter\n"
         "type .01\nkey Enter\n"},
        // Only the first velocity: the other keeps its spacing, as Enter at the fourth question.
        {{"--velocity", "-3"},
         "key Enter\nkey Enter\ntype -3\nkey Enter\nkey Enter\nkey Enter\n"},
        {{"--velocity", "0", "--step", "0.04"},
         "key Enter\nkey Enter\ntype 0\nkey Enter\nkey Enter\ntype .04\nkey Enter\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        const nlohmann::json fromOptions = firstPassState(c.options, "");
        // This run gets no options, so its parameters come from the start values and the answers
        // typed after N alone.
        const nlohmann::json fromScreen = firstPassState({}, "key N\n" + c.answers);
        // Comparing the whole dump as text covers every value in it, not just the parameters, and
        // a failure shows both states in full.
        EXPECT_EQ(fromOptions.dump(1), fromScreen.dump(1));
        // N then offers the options as its defaults: Enter at every question starts the
        // same run again.
        const nlohmann::json again =
            firstPassState(c.options, "key N\nkey Enter\nkey Enter\nkey Enter\nkey Enter\nkey Enter\n");
        EXPECT_EQ(fromOptions.dump(1), again.dump(1));
    }
}

TEST(ParameterOptions, ARefusedValueIsABadCommandLine) {
    struct Case {
        std::vector<std::string> options;
        std::string told; // a part of what the program says on standard error
    };
    // A row's text may be the option's name or the reason for the refusal. The last row gives
    // --velocity no value at all.
    const std::vector<Case> cases = {
        {{"--length-ratio", "0"}, "--length-ratio"},
        {{"--length-ratio", "-1"}, "above 0"},
        {{"--mass-ratio", "0"}, "--mass-ratio"},
        {{"--mass-ratio", "-0.5"}, "above 0"},
        {{"--step", "0"}, "--step"},
        {{"--step", "-0.01"}, "above 0"},
        {{"--step", "nan"}, "not a number"},
        {{"--velocity", "abc"}, "--velocity"},
        {{"--other-velocity", "1e39"}, "--other-velocity"},
        {{"--velocity"}, "--velocity"},
    };
    // The interactive program and every command check them alike.
    const std::vector<std::vector<std::string>> commands = {
        {"--headless", "--script", "-"},
        {"record", "--passes", "1"},
        {"lyapunov", "--time", "1"},
        {"capture", "--passes", "1", "-o", "out.gif"},
    };
    // One folder serves all 40 runs, four commands with ten cases each, so the check for out.gif
    // after the loops covers every capture among them.
    Directory dir;
    for (const auto& command : commands) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments = command;
            // The tested options go last, so in the row without a value nothing follows --velocity
            // that could be taken as its value.
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(command.front() + " " + c.options.front());
            const auto run = runPendulum(dir.path(), arguments);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
            // The commands must print nothing on standard output when they refuse. The headless
            // run is exempt from this check.
            EXPECT_TRUE(run.out.empty() || command.front() == "--headless") << run.out;
        }
    }
    // A refused capture must stop before it creates its output file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.gif"));
}

// Position decides here: these options stand before the command word, whereas the test above puts
// them after it. The third row names a second command after the first has its arguments. All three
// must end with status 2 and some message on standard error, whose wording is left open.
TEST(ParameterOptions, TheInteractiveProgramsOptionsDoNotGoWithACommand) {
    Directory dir;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--velocity", "5", "record", "--passes", "1"},
          std::vector<std::string>{"--adapter", "ega", "capture", "--passes", "1", "-o", "x.gif"},
          std::vector<std::string>{"record", "--passes", "1", "lyapunov"}}) {
        SCOPED_TRACE(arguments.front());
        const auto run = runPendulum(dir.path(), arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(run.err.empty());
    }
}

} // namespace
