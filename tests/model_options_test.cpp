// The lab's pendulum and start: any constants and any start angles, read as typed answers;
// nothing given is the program's own pendulum and start, to the byte.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "control/parameter_options_cli.hpp"
#include <nlohmann/json.hpp>

#include "lab/lyapunov.hpp"
#include "lab/model_options.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"
#include "tools/video_settings.hpp"

namespace {

using namespace pendulum;
using testing_support::fileText;
using testing_support::runPendulum;

// Gives a run its own folder with a video.dat in it, made by the program's own formatter so that
// the text follows the format if that changes.
struct Directory : testing_support::TemporaryDirectory {
    Directory() : TemporaryDirectory("pendulum-model") {
        write("video.dat", tools::formatVideoFile({3, 2.7f}));
    }
};

struct Parsed {
    control::ParameterOptions parameters;
    lab::ConstantOptions constants;
    lab::StartOptions start;
    std::string refusal; // empty when the command line was taken
};

// Registers the same three option groups on a fresh parser and keeps the error text instead of
// letting it escape. After a refusal the other fields may be partly filled, so callers look at
// `refusal` before they use them.
Parsed parse(std::vector<std::string> arguments) {
    Parsed parsed;
    CLI::App app;
    control::addParameterOptions(app, parsed.parameters);
    lab::addConstantOptions(app, parsed.constants);
    lab::addStartOptions(app, parsed.start);
    std::vector<const char*> argv = {"pendulum"};
    // Must be a reference: argv keeps pointers into the strings of `arguments`, and a copy made
    // for each turn of the loop would leave them dangling.
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        parsed.refusal = error.what();
    }
    return parsed;
}

TEST(ModelOptions, ValuesAreTypedAnswersAndOutOfRangeOnesAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        std::string refusal; // a part of the message; empty when taken
    };
    // A refusal names the option, the value and the rule. Gravity may be 0 while a length or a
    // mass may not, and angles and velocities take either sign. 1e39 is refused because the
    // largest single is about 3.4e38.
    const std::vector<Case> cases = {
        {{"--gravity", "1.62"}, ""},
        {{"--gravity", "0"}, ""},
        {{"--gravity", "-9.8"}, "--gravity: -9.8 is refused: it must not be below 0"},
        {{"--length1", "0"}, "--length1: 0 is refused: it must be above 0"},
        {{"--mass1", "-1"}, "--mass1: -1 is refused: it must be above 0"},
        {{"--mass1", "1e39"}, "--mass1: \"1e39\" is not a number (or too large)"},
        {{"--theta1", "-7.5"}, ""},
        {{"--theta2", "pi"}, "--theta2: \"pi\" is not a number (or too large)"},
        {{"--omega2", "-3"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const Parsed parsed = parse(c.arguments);
        // The empty case needs its own branch: find("") returns 0 for any text, so the search
        // below would accept an unexpected refusal.
        if (c.refusal.empty())
            EXPECT_EQ(parsed.refusal, "");
        else
            EXPECT_NE(parsed.refusal.find(c.refusal), std::string::npos) << parsed.refusal;
    }
    const Parsed all = parse({"--gravity", "1.62", "--theta1", "0.1", "--omega2", "-3"});
    // Exact comparison: the typed decimal must become the same single as the literal does.
    EXPECT_EQ(all.constants.gravity, 1.62f);
    EXPECT_EQ(all.start.theta1, 0.1f);
    EXPECT_EQ(all.start.omega2, -3.0f);
    // An option not given stays empty rather than 0, so that later code can tell the two apart.
    EXPECT_FALSE(all.start.theta2.has_value());
}

TEST(ModelOptions, AConstantKeepsTheLowerRodsRatioAndAPublishedSetIsEnteredDirectly) {
    struct Case {
        std::vector<std::string> arguments;
        float gravity, length1, length2, mass1, mass2;
    };
    // Columns are g, l1, l2, m1, m2. The lower rod's values are the upper ones times a ratio: with
    // the ratio left alone, length1 0.35 gives 0.35 * 2 = 0.7, and mass1 4 with ratio 0.25 gives
    // 1.
    const std::vector<Case> cases = {
        {{}, 9.8f, 1.0f, 2.0f, 1.0f, 0.5f},
        {{"--length1", "0.35"}, 9.8f, 0.35f, 0.7f, 1.0f, 0.5f},
        {{"--mass1", "4", "--mass-ratio", "0.25"}, 9.8f, 1.0f, 2.0f, 4.0f, 1.0f},
        // g 9.8, l1 0.1, l2 0.08, m1 0.2, m2 0.1; the ratio times the length, rounded once
        // to single as the parameter screen stores it, is one unit above 0.08f.
        {{"--gravity", "9.8", "--length1", "0.1", "--length-ratio", "0.8", "--mass1", "0.2",
          "--mass-ratio", "0.5"},
         9.8f, 0.1f, 0.080000006f, 0.2f, 0.1f},
    };
    for (const Case& c : cases) {
        // The first case has no arguments, so the whole list is printed rather than its first
        // element.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Parsed parsed = parse(c.arguments);
        ASSERT_EQ(parsed.refusal, "");
        const core::PendulumParameters p = lab::labParameters(parsed.parameters, parsed.constants);
        EXPECT_EQ(p.gravity, c.gravity);
        EXPECT_EQ(p.length1, c.length1);
        EXPECT_EQ(p.length2, c.length2);
        EXPECT_EQ(p.mass1, c.mass1);
        EXPECT_EQ(p.mass2, c.mass2);
        // None of the cases sets a velocity, so the launch velocity must come through at 7
        // whatever the constants are.
        EXPECT_EQ(p.initialVelocity, 7.0f);
    }
}

TEST(ModelOptions, BothCopiesStartAtTheGivenAnglesAndDifferOnlyInTheUpperVelocity) {
    const Parsed parsed = parse({"--theta1", "1.5", "--theta2", "-0.5", "--omega2", "2",
                                 "--velocity", "1", "--other-velocity", "1.25"});
    ASSERT_EQ(parsed.refusal, "");
    const core::PendulumParameters p = lab::labParameters(parsed.parameters, parsed.constants);
    // The start is built from two sources: the upper velocity of the first copy comes from the
    // parameters, the angles and the lower velocity from the start options.
    const core::RunStart start = lab::labStart(p, parsed.start);
    // Flattened in the order theta1, omega1, theta2, omega2, so that one comparison covers a whole
    // copy.
    const std::array<float, 4> first = {start.first.theta1, start.first.omega1, start.first.theta2,
                                        start.first.omega2};
    const std::array<float, 4> second = {start.second.theta1, start.second.omega1,
                                         start.second.theta2, start.second.omega2};
    // Only the second entry differs between the copies: --velocity 1 goes to the first and
    // --other-velocity 1.25 to the second.
    EXPECT_EQ(first, (std::array<float, 4>{1.5f, 1.0f, -0.5f, 2.0f}));
    EXPECT_EQ(second, (std::array<float, 4>{1.5f, 1.25f, -0.5f, 2.0f}));
}

// The program's own pendulum and start given explicitly change no byte of any output.
TEST(ModelOptions, TheDefaultsGivenExplicitlyChangeNoByte) {
    // No velocity and no ratio is listed here, because the record command below sets its own and
    // must keep them.
    const std::vector<std::string> defaults = {"--theta1", "0", "--theta2", "0", "--omega2", "0",
                                               "--gravity", "9.8", "--length1", "1",
                                               "--mass1", "1"};
    // The output name is relative, so both runs get identical arguments and still write to
    // different folders.
    const std::vector<std::vector<std::string>> commands = {
        {"record", "--passes", "400", "--velocity", "5", "--mass-ratio", "2", "-o", "out"},
        {"lyapunov", "--json", "--time", "20", "--plot", "out"},
        {"capture", "--passes", "30", "--every", "3", "-o", "out"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        Directory plain, explicitly;
        std::vector<std::string> withDefaults = command;
        // Appended at the end, so the subcommand stays the first argument.
        withDefaults.insert(withDefaults.end(), defaults.begin(), defaults.end());
        // PLplot's PNG device leaves fontconfig's caches to the process's end; a sanitized
        // build's leak check is told so.
        const std::vector<std::pair<std::string, std::string>> environment = {
            {"LSAN_OPTIONS", "suppressions=" PENDULUM_TEST_DATA "/lsan_plot.supp"}};
        const auto a = runPendulum(plain.path(), command, "", {}, environment);
        const auto b = runPendulum(explicitly.path(), withDefaults, "", {}, environment);
        // Both must succeed before anything is compared, or two runs failing in the same way would
        // count as equal.
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(fileText(plain.path() / "out"), fileText(explicitly.path() / "out"));
    }
}

// The spectrum, the demo's copies and the capture all start where the options say.
TEST(ModelOptions, EveryCommandStartsWhereItIsToldTo) {
    Directory dir;
    const std::vector<std::string> start = {"--theta1", "1", "--omega2", "-2", "--gravity", "3.7"};
    std::vector<std::string> lyapunov = {"lyapunov", "--json", "--time", "5", "--pairs", "1"};
    lyapunov.insert(lyapunov.end(), start.begin(), start.end());
    const auto run = runPendulum(dir.path(), lyapunov);
    ASSERT_EQ(run.status, 0) << run.err;
    // Only gravity is changed; the other constants keep the defaults that the command also uses
    // when they are not given.
    core::PendulumParameters p;
    p.gravity = 3.7f;
    // Each copy is theta1, omega1, theta2, omega2. The 7 and 7.01 are the upper velocities used
    // when no velocity option is given, and theta2 is 0 because only theta1 and omega2 are in
    // `start`.
    const core::RunStart from = {{1, 7, 0, -2}, {1, 7.01f, 0, -2}};
    const auto json = nlohmann::json::parse(run.out);
    // Exact equality of doubles: the command has to use this same span of 5 and step of 0.001, and
    // print enough digits for the parsed value to be the same double.
    EXPECT_EQ(json["exponents"][0].get<double>(),
              lab::computeSpectrum(p, from.first, 5, 0.001).exponents[0]);
    EXPECT_EQ(json["demoRate"].get<double>(), *lab::measureDemoDivergence(p, from, 5).rate);

    // Two captures that differ only in the start options. Different bytes show that the options
    // reach the capture, not that the picture is right.
    std::vector<std::string> capture = {"capture", "--passes", "2", "-o", "moved.gif"};
    const auto hanging = runPendulum(dir.path(), {"capture", "--passes", "2", "-o", "hanging.gif"});
    capture.insert(capture.end(), start.begin(), start.end());
    const auto moved = runPendulum(dir.path(), capture);
    ASSERT_EQ(hanging.status, 0) << hanging.err;
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_NE(fileText(dir.path() / "moved.gif"), fileText(dir.path() / "hanging.gif"));
}

// The double pendulum written from its Lagrangian as a mass matrix and a force vector,
// solved by Cramer's rule and integrated in double precision at a fine step.
std::array<double, 4> independentMotion(std::array<double, 4> y, double seconds) {
    // The program's default pendulum written out again instead of read from its parameters, so the
    // model shares no code with what it checks.
    const double g = 9.8, l1 = 1, l2 = 2, m1 = 1, m2 = 0.5;
    // Takes and returns the state as angle, velocity, angle, velocity. Angles count from hanging
    // straight down, which is why gravity enters as minus a sine.
    const auto rate = [&](const std::array<double, 4>& s) {
        const double t1 = s[0], w1 = s[1], t2 = s[2], w2 = s[3];
        // The mass matrix is symmetric: a and d on the diagonal, b in both other places. Only b
        // depends on the angles, through their difference.
        const double a = (m1 + m2) * l1 * l1, b = m2 * l1 * l2 * std::cos(t1 - t2),
                     d = m2 * l2 * l2;
        const double f1 = -m2 * l1 * l2 * w2 * w2 * std::sin(t1 - t2) - (m1 + m2) * g * l1 * std::sin(t1);
        const double f2 = m2 * l1 * l2 * w1 * w1 * std::sin(t1 - t2) - m2 * g * l2 * std::sin(t2);
        // Never near zero: with these constants a = 1.5, d = 2 and b = cos(t1 - t2), so it is 3 -
        // cos², between 2 and 3, and the divisions below are well behaved.
        const double det = a * d - b * b;
        return std::array<double, 4>{w1, (f1 * d - b * f2) / det, w2, (a * f2 - b * f1) / det};
    };
    // 1.5 s gives 30000 steps. The count is cut to a whole number, so h is worked out again from
    // it and the steps together cover exactly the time asked for.
    const int steps = static_cast<int>(seconds * 20000);
    const double h = seconds / steps;
    for (int n = 0; n < steps; ++n) {
        std::array<double, 4> k[4], u;
        k[0] = rate(y);
        // Classic fourth-order Runge-Kutta: stages 1 and 2 are taken half a step ahead, stage 3 a
        // full step, each along the slope of the stage before it.
        for (int stage = 1; stage < 4; ++stage) {
            const double at = stage == 3 ? h : h / 2;
            for (int i = 0; i < 4; ++i)
                u[i] = y[i] + at * k[stage - 1][i];
            k[stage] = rate(u);
        }
        // The weights 1, 2, 2, 1 add up to 6. y changes only here, after all four slopes have been
        // taken from the old value.
        for (int i = 0; i < 4; ++i)
            y[i] += h / 6 * (k[0][i] + 2 * k[1][i] + 2 * k[2][i] + k[3][i]);
    }
    return y;
}

// Splits the last line of the text at its commas. A final newline adds no empty line, and empty
// text gives no cells.
std::vector<std::string> lastRow(const std::string& csv) {
    std::string line, last;
    std::istringstream lines(csv);
    while (std::getline(lines, line))
        last = line;
    std::vector<std::string> cells;
    std::istringstream row(last);
    std::string cell;
    while (std::getline(row, cell, ','))
        cells.push_back(cell);
    // getline reports no empty cell after a final comma: "1,2," would give two cells instead of
    // three, and the column count checked by the caller would be short.
    if (!last.empty() && last.back() == ',')
        cells.push_back("");
    return cells;
}

// Reads with a decimal point whatever the locale. Text that is not a number gives 0, so empty
// cells are compared as text instead.
double number(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Released from 90 degrees at rest, and thrown from there: after 1.5 s both copies are
// where an independent model puts them, and the energy columns say what they measure.
TEST(ModelOptions, ARecordFromASideStartFollowsAnIndependentModel) {
    struct Case {
        std::string velocity, omega2;
        double omega1, lowerOmega;
        std::string energyChange; // of trajectory 1, "" when it has no start kinetic energy
    };
    // The typed and the numeric velocities of a case must agree, since the first go to the program
    // and the second to the model. At rest there is no kinetic energy to relate a change to, so
    // its energy cells are empty.
    const std::vector<Case> cases = {{"0", "0", 0, 0, ""}, {"1", "-0.5", 1, -0.5, "0.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        Directory dir;
        // 1500 passes of 0.001 s make the 1.5 s given to the model. Equal velocities make the two
        // copies start alike.
        const auto run = runPendulum(
            dir.path(), {"record", "--passes", "1500", "--every", "1500", "--step", "0.001",
                         "--theta1", "1.5707964", "--theta2", "0.25", "--omega2", c.omega2,
                         "--velocity", c.velocity, "--other-velocity", c.velocity});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> row = lastRow(run.out);
        // Used below: cell 0 is the pass, 2 to 5 the first copy, 6 to 9 the second, 11 and 12 the
        // energy changes.
        ASSERT_EQ(row.size(), 13u) << run.out;
        EXPECT_EQ(row[0], "1500");
        // This is the single nearest 1.5707964 written out as a double, so the model starts from
        // the angle a single holds and not from pi / 2. The other start values are exact in
        // binary.
        const std::array<double, 4> expected =
            independentMotion({1.5707963705062866, c.omega1, 0.25, c.lowerOmega}, 1.5);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            double got = number(row[2 + i]);
            double want = expected[i];
            // Both are brought into [-pi, pi] before comparing: 6.2 from the program and -0.0832
            // from the model are the same direction.
            if (i % 2 == 0) { // angles: the program's are in [0, 2 pi]
                want = std::remainder(want, 2 * M_PI);
                got = std::remainder(got, 2 * M_PI);
            }
            // Leaves room for the different step sizes, 0.001 s in the program and 0.00005 s in
            // the model.
            EXPECT_NEAR(got, want, 2e-4);
            // Compared as printed text, so even a difference in the last digit shows.
            EXPECT_EQ(row[2 + i], row[6 + i]); // the copies start and stay the same
        }
        if (c.energyChange.empty()) {
            EXPECT_EQ(row[11], "");
            EXPECT_EQ(row[12], "");
        } else {
            char shown[16];
            // The sign is dropped first, because a tiny loss such as -0.001 would otherwise print
            // as "-0.00".
            std::snprintf(shown, sizeof shown, "%.2f", std::abs(number(row[11])));
            EXPECT_EQ(shown, c.energyChange);
        }
    }
}

} // namespace
