// The lab commands: their options, and what each prints and writes.
#include "lab/commands.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/errors.hpp"
#include "base/quoted.hpp"
#include "lab/capture.hpp"
#include "lab/flip_map_command.hpp"
#include "lab/lyapunov.hpp"
#include "lab/number_options.hpp"
#include "lab/model_options.hpp"
#include "lab/output_file.hpp"
#include "control/parameter_options_cli.hpp"
#include "lab/plot.hpp"
#include "lab/record.hpp"
#include "lab/section.hpp"

namespace pendulum::lab {

namespace {

// The exit statuses: 2 is for option values refused before any simulation starts, 1 for everything
// that goes wrong later, a stop by the user and a numbered error included.
constexpr int exitDone = 0;
constexpr int exitFailed = 1;
constexpr int exitBadCommandLine = 2;

constexpr double defaultSpectrumTime = 200;  // seconds
constexpr double defaultSpectrumStep = 0.001; // seconds
constexpr double defaultSectionTime = 200;    // seconds
constexpr double defaultSectionStep = 0.001;  // seconds
// More steps than a run could finish in hours; also where counting them would overflow.
constexpr double mostSpectrumSteps = 1e10;

// Messages go to standard error, so they never mix with a CSV, GIF or picture that "-" sends to
// standard output.
void report(const std::string& command, const std::string& message) {
    std::cerr << "pendulum " << command << ": " << message << '\n';
}

std::string errorText(int number) {
    return base::errorDescription(number) + " (error " + std::to_string(number) + ")";
}

// "pass 12: Overflow (error 6)", or "the run's start: ..." for pass 0.
std::string passErrorText(std::int64_t pass, int number) {
    return (pass > 0 ? "pass " + std::to_string(pass) : std::string("the run's start")) + ": " +
           errorText(number);
}

// The pendulum and start a command runs with, as its options give them.
struct ModelChoice {
    control::ParameterOptions parameters;
    ConstantOptions constants;
    StartOptions start;
};

// What a ModelChoice comes to once its options are worked out: complete parameters and the start
// that belongs to them.
struct Model {
    core::PendulumParameters parameters;
    core::RunStart start;
};

void addModelOptions(CLI::App& command, ModelChoice& choice, const std::string& stepHelp = {}) {
    control::addParameterOptions(command, choice.parameters, stepHelp);
    addConstantOptions(command, choice.constants);
    addStartOptions(command, choice.start);
}

// The defaults as the options change them. A value the options refuse is reported as an
// error of the run's start.
std::optional<Model> commandModel(const std::string& command, const ModelChoice& choice) {
    try {
        Model model;
        model.parameters = labParameters(choice.parameters, choice.constants);
        // The start is worked out from the finished parameters, so they have to be set first.
        model.start = labStart(model.parameters, choice.start);
        return model;
    } catch (const base::NumberedError& error) {
        report(command, passErrorText(0, error.number()));
        return std::nullopt;
    }
}

// The end of a command that writes its output while the simulation runs, as its exit
// status. A stop leaves the output unwritten. Otherwise the output is committed, and a
// numbered error that cut the run short is reported with how much was written (`written` of `units`). Throws std::runtime_error
// when the output cannot be written.
template <typename Outcome>
int finishOutput(const std::string& command, const Outcome& outcome, OutputFile* output,
                 std::int64_t written, const std::string& units) {
    // The stop is tested before anything else because commit() must not run for it. For an output
    // written in place the message leaves out the "not written" part.
    if (outcome.stopped) {
        report(command, "interrupted at pass " + std::to_string(outcome.passes) +
                            (output->inPlace() ? std::string()
                                               : "; " + base::quoted(output->name(), base::mostQuotedPathCharacters) +
                                                     " not written"));
        return exitFailed;
    }
    // Committed before the error is looked at, so the rows or frames made up to a numbered error
    // are kept. A capture with --every 5 that overflows in pass 12 has read 11 keys and made
    // frames at passes 5 and 10: it reports "pass 12: Overflow (error 6); 2 frames written" and
    // still exits with 1.
    output->commit();
    if (outcome.error) {
        report(command, passErrorText(outcome.errorPass, *outcome.error) + "; " +
                            std::to_string(written) + " " + units + " written");
        return exitFailed;
    }
    return exitDone;
}

// A file option's value: a name, never an empty one (which would name no file, and
// could pass for an option not given).
CLI::Validator givenFileName() {
    // CLI11 takes an empty string from a validator as acceptance and any other text as the error
    // to show.
    return CLI::Validator([](std::string& name) { return name.empty() ? std::string("no file name given") : std::string(); },
                          "", "FILE NAME");
}

CLI::Option* addCount(CLI::App& command, const std::string& name, std::int64_t& target,
                      const std::string& help) {
    // The lower bound of 1 matters for the K of --every: the capture divides its pass count by it,
    // so zero must not get through.
    return command.add_option(name, target, help)
        ->type_name("N")
        ->transform(decimalCount(1, std::numeric_limits<std::int64_t>::max()));
}

// The map's options as given, before they are checked together.
struct MapOptions {
    // Options with a plain target (the time, the threads, the file names, --plain) are written
    // straight into these settings. The texts below wait until runFlipMap parses them into
    // settings.grid.
    MapSettings settings;
    std::string theta1Range = "-pi:pi";
    std::string theta2Range = "-pi:pi";
    std::string size = "512";
    std::string flipRule = "either";
    std::string precision = "single";
    // The pendulum: the ratios and the step of the parameter options, and the constants.
    control::ParameterOptions parameters;
    ConstantOptions constants;
};

// An empty `energy` stands for the energy of the start given. An empty `plot` or `data` means that
// this file is not written; with both empty the command prints only its summary.
struct SectionChoice {
    ModelChoice model;
    std::optional<double> energy;
    int starts = 12;
    double time = defaultSectionTime;
    std::string plot;
    std::string data;
};

// Every core of the machine, the threads a command computes on unless told.
int allCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

} // namespace

// The storage behind the options of all the commands. CLI11 keeps references to these fields and
// writes to them while parsing, so the object must stay at one address for as long as the options
// exist. The App pointers own nothing: the subcommands belong to the main App.
struct LabCommands::Settings {
    CLI::App* record = nullptr;
    ModelChoice recordModel;
    // The zero is never run with: --passes is required.
    std::int64_t recordPasses = 0;
    std::int64_t recordEvery = 1;
    std::string recordFile = "-";

    CLI::App* lyapunov = nullptr;
    ModelChoice lyapunovModel;
    double lyapunovTime = defaultSpectrumTime;
    // Empty when no picture is wanted, "-" for standard output. An empty name cannot occur, since
    // givenFileName refuses it.
    std::optional<std::string> plotFile;
    int lyapunovPairs = 16;
    bool json = false;

    CLI::App* capture = nullptr;
    ModelChoice captureModel;
    std::int64_t capturePasses = 0;
    std::int64_t captureEvery = 1;
    std::string adapterName = "vga";
    std::string captureFile;

    CLI::App* map = nullptr;
    MapOptions mapOptions;

    CLI::App* section = nullptr;
    SectionChoice sectionChoice;

    // What a fresh set of options holds, for the subcommands `from` holds.
    static Settings freshFor(const Settings& from) {
        // Everything starts from the initialisers above, and only the subcommand pointers are
        // carried over. A new command needs its pointer copied here too, or it would be null after
        // the first reset and run() would call parsed() on it.
        Settings fresh;
        fresh.record = from.record;
        fresh.lyapunov = from.lyapunov;
        fresh.capture = from.capture;
        fresh.map = from.map;
        fresh.section = from.section;
        // The one default that depends on the machine. allCores() is at least 1, even where the
        // standard library cannot tell the number of cores and answers 0.
        fresh.mapOptions.settings.threads = allCores();
        return fresh;
    }
};

namespace {

int runRecord(const ModelChoice& choice, std::int64_t passes,
              std::int64_t every, const std::string& file) {
    const std::string name = "record";
    RecordSettings settings;
    // When no model comes back, commandModel has already reported why, so the command only has to
    // return its status.
    const std::optional<Model> model = commandModel(name, choice);
    if (!model)
        return exitFailed;
    settings.parameters = model->parameters;
    settings.start = model->start;
    settings.passes = passes;
    settings.every = every;
    // Comes after the options have been turned into a model and before the output is opened, so
    // that a stop during the run comes back as outcome.stopped and finishOutput can deal with it.
    installStopSignals();
    try {
        OutputFile output(file);
        // The rows go to the stream while the simulation runs. If writing throws, control leaves
        // the block before finishOutput, so commit() is not reached.
        const RecordOutcome outcome = writeRecord(settings, output.stream());
        return finishOutput(name, outcome, &output, outcome.rows, "rows");
    } catch (const std::runtime_error& failure) {
        report(name, failure.what());
        return exitFailed;
    }
}

// Pads to ten characters with six decimals so that the columns of a summary line up: 0.5 becomes "
// 0.500000".
std::string fixed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%10.6f", value);
    return text;
}

// The spectrum and the demo's divergence rate as one line of JSON.
void writeLyapunovJson(std::ostream& summary, const LyapunovSpectrum& spectrum, const DemoRates& demo,
                       double integrated, double step) {
    // ordered_json keeps the keys in the order they are added here; the plain json type would sort
    // them by name.
    nlohmann::ordered_json out;
    out["exponents"] = spectrum.exponents;
    out["sum"] = spectrum.sum;
    out["time"] = integrated;
    out["step"] = step;
    // A value that could not be measured is written as null rather than left out, so a reader
    // finds the same keys in every result.
    const auto orNull = [](const std::optional<double>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    out["demoRate"] = orNull(demo.mean);
    out["demoRateSpread"] = orNull(demo.spread);
    // meanRSquared is a plain number with no empty state of its own. Without a mean it describes
    // no fit, so it follows the mean and becomes null with it.
    out["demoRateR2"] = orNull(demo.mean ? std::optional(demo.meanRSquared) : std::nullopt);
    summary << out.dump() << '\n';
}

// The spectrum and the demo's divergence rate as text for a person; `demoStep` is the
// step the demo's copies run at.
void writeLyapunovText(std::ostream& summary, const LyapunovSpectrum& spectrum, const DemoRates& demo,
                       double integrated, double step, double demoStep) {
    summary << "Lyapunov exponents (1/s) over " << integrated << " s at step " << step
            << " s:\n";
    for (const double exponent : spectrum.exponents)
        summary << "  " << fixed(exponent) << '\n';
    summary << "sum " << fixed(spectrum.sum) << '\n';
    if (demo.mean) {
        // The first pair is the demo's own; the others are the nearby ones. front() needs a pair
        // to be there: this branch has a mean, and --pairs is at least 1.
        const DemoDivergence& own = demo.pairs.front();
        char text[320];
        // printf needs plain numbers, so a missing spread or a missing rate of the own pair prints
        // as 0 here, where the JSON form writes null for a missing spread.
        std::snprintf(text, sizeof text,
                      "demo divergence rate %10.6f +- %.6f (mean and standard deviation over "
                      "%zu nearby pairs, R^2 %.3f)\n"
                      "  the slope of ln(separation) of the demo's copies, a pass of %g s, over "
                      "the second half of the time to separation 0.1; the demo's own pair "
                      "%.6f from %g to %g s\n",
                      *demo.mean, demo.spread.value_or(0), demo.pairs.size(), demo.meanRSquared,
                      demoStep, own.rate.value_or(0), own.fitFrom, own.fitTo);
        summary << text;
    } else {
        summary << "demo divergence rate: none (fewer than two passes to fit)\n";
    }
}

// Checks the options, computes the spectrum, then the demo's rates, then writes the picture, and
// prints the summary last. A failure at any step therefore ends the command before a summary
// appears.
int runLyapunov(const ModelChoice& choice, double time, int pairs,
                const std::optional<std::string>& plotFile, bool json) {
    const control::ParameterOptions& options = choice.parameters;
    const std::string name = "lyapunov";
    // An infinite time would fail the step limit below as well, but with a message about the
    // number of steps that would not help the user.
    if (!std::isfinite(time)) {
        report(name, "--time must be a finite number of seconds");
        return exitBadCommandLine;
    }
    // The demo's copies run as the program runs them, at its step size; the spectrum has
    // a finer default step of its own. --step sets both.
    const double step = options.stepSizeDecimal.value_or(defaultSpectrumStep);
    // Written as "not at most", so that a quotient that is not a number is refused too. The
    // defaults give 200 / 0.001 = 200000 steps; --time 1e8 at the same step would be 1e11 and is
    // refused.
    if (!(time / step <= mostSpectrumSteps)) {
        report(name, "--time / --step is more than 1e10 steps");
        return exitBadCommandLine;
    }
    LyapunovSpectrum spectrum;
    DemoRates demo;
    const std::optional<Model> model = commandModel(name, choice);
    if (!model)
        return exitFailed;
    const core::PendulumParameters* parameters = &model->parameters;
    try {
        // The spectrum follows a single state, so it gets only the first of the start. The demo
        // below measures how copies separate and gets the whole start, and it is not passed
        // `step`: its step size is the one in the parameters.
        spectrum = computeSpectrum(*parameters, model->start.first, time, step);
    } catch (const base::NumberedError& error) {
        report(name, "the spectrum's integration: " + errorText(error.number()));
        return exitFailed;
    }
    try {
        demo = measureDemoRates(*parameters, model->start, time, pairs, allCores());
    } catch (const base::NumberedError& error) {
        report(name, "the demo's copies: " + errorText(error.number()));
        return exitFailed;
    }

    // The time really covered, in whole steps. It can differ from --time when that is not a
    // multiple of the step, so the summary gives this value.
    const double integrated = double(spectrum.steps) * step;
    // With the picture on standard output ("--plot -") the report goes to standard error.
    std::ostream& summary = plotFile == "-" ? std::cerr : std::cout;
    if (plotFile) {
        installStopSignals();
        try {
            // The picture is finished and committed before the summary is printed. If it cannot be
            // written, the command ends with status 1 and the computed exponents are not shown.
            OutputFile output(*plotFile);
            writeLyapunovPlot(output.stream(), spectrum, demo,
                              {*parameters, model->start.first, time, step});
            output.commit();
        } catch (const std::runtime_error& failure) {
            report(name, failure.what());
            return exitFailed;
        }
    }

    if (json)
        writeLyapunovJson(summary, spectrum, demo, integrated, step);
    else
        writeLyapunovText(summary, spectrum, demo, integrated, step, double{parameters->stepSize});
    // The text may still sit in the stream's buffer, and a full disk or closed pipe can show up
    // only when it is flushed. Without this test a script could take a cut-off result for a
    // complete one.
    if (!summary.flush()) {
        report(name, plotFile == "-" ? "cannot write to standard error" : "cannot write to standard output");
        return exitFailed;
    }
    return exitDone;
}

int runCapture(const ModelChoice& choice, std::int64_t passes, std::int64_t every,
               const std::string& adapterName, const std::string& file) {
    const std::string name = "capture";
    // Parsing has to succeed and the result must not be `none`, which is an adapter value without
    // a screen to capture. The option's own list of names leaves `none` out too; this test keeps
    // the rule if that list changes.
    const std::optional<console::Adapter> adapter = console::parseAdapter(adapterName);
    if (!adapter || *adapter == console::Adapter::none) {
        report(name, "--adapter must be vga, ega, cga or hercules");
        return exitBadCommandLine;
    }
    // A frame is taken when the pass number is a multiple of K, so --passes 4 --every 5 would give
    // a GIF without frames and is refused, while 5 and 5 give one frame.
    if (passes < every) {
        report(name, "--passes " + std::to_string(passes) + " is fewer than one frame of --every " +
                         std::to_string(every) + " passes");
        return exitBadCommandLine;
    }
    CaptureSettings settings;
    const std::optional<Model> model = commandModel(name, choice);
    if (!model)
        return exitFailed;
    settings.parameters = model->parameters;
    // Always set here, so writeCapture's fallback to the hanging start does not come into play for
    // this command.
    settings.start = model->start;
    settings.passes = passes;
    settings.every = every;
    settings.adapter = *adapter;
    installStopSignals();
    try {
        OutputFile output(file);
        const CaptureOutcome outcome = writeCapture(settings, output.stream());
        return finishOutput(name, outcome, &output, outcome.frames, "frames");
    } catch (const std::runtime_error& failure) {
        report(name, failure.what());
        return exitFailed;
    }
}

// "W" or "WxH", each from 1 to 65536.
bool parseSize(const std::string& text, int& width, int& height) {
    // Only the first "x" divides the text. "640x480" gives 640 and 480, "512" gives 512 twice, and
    // "1x2x3" fails because its second part, "2x3", is not all digits.
    const std::size_t cross = text.find('x');
    const auto number = [](const std::string& part, int& value) {
        std::size_t used = 0;
        // std::stoi would accept signs and leading spaces and would throw for text without a
        // number or out of range. With only digits, at least one and at most five, it gets no more
        // than 99999 and cannot throw; the range test then does the rest.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            part.size() > 5)
            return false;
        // Stored before the range test, so "640x0" leaves 640 and 0 behind although the answer is
        // false. The caller may use width and height only after true.
        value = std::stoi(part, &used);
        return value >= 1 && value <= 65536;
    };
    if (cross == std::string::npos)
        return number(text, width) && number(text, height);
    return number(text.substr(0, cross), width) && number(text.substr(cross + 1), height);
}

// Declared here because LabCommands::run calls it; the definition is in the second unnamed
// namespace at the end, which is the same namespace within one source file.
int runFlipMap(const MapOptions& options);

// A number as the shortest text that reads back to it.
std::string shortest(double value) {
    // The longest shortest form of a double has 24 characters, so 32 are enough and the error code
    // needs no test. to_chars writes no terminating zero, hence the string built from two
    // pointers, and it ignores the locale, so a decimal comma cannot break the CSV.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Unlike record and capture, this command computes the whole section in memory first and opens its
// files only afterwards, so an error or a stop during the integration leaves them untouched.
int runSection(const SectionChoice& s) {
    const std::string name = "section";
    const control::ParameterOptions& options = s.model.parameters;
    const double time = s.time;
    const double step = options.stepSizeDecimal.value_or(defaultSectionStep);
    if (!std::isfinite(time)) {
        report(name, "--time must be a finite number of seconds");
        return exitBadCommandLine;
    }
    // The limit holds for one start. With the defaults each start takes 200000 steps, and the 12
    // starts together 2.4 million.
    if (!(time / step <= mostSpectrumSteps)) {
        report(name, "--time / --step is more than 1e10 steps");
        return exitBadCommandLine;
    }
    const std::optional<Model> model = commandModel(name, s.model);
    if (!model)
        return exitFailed;
    SectionSettings settings;
    settings.parameters = model->parameters;
    settings.starts = s.starts;
    settings.time = time;
    settings.step = step;
    settings.threads = allCores();
    const core::PendulumState& start = model->start.first;
    try {
        // The energy of the given start is computed even when --energy is present, because
        // value_or is handed a finished value; a numbered error in it ends the command in both
        // cases. The state is passed as theta1, omega1, theta2, omega2, the order in which the
        // summary below reads section.starts.
        settings.energy = s.energy.value_or(sectionEnergy(
            settings.parameters, core::deriveCoefficients(settings.parameters, model->start),
            {start.theta1, start.omega1, start.theta2, start.omega2}));
    } catch (const base::NumberedError& error) {
        report(name, passErrorText(0, error.number()));
        return exitFailed;
    }
    const double least = leastSectionEnergy(settings.parameters);
    // The energy must lie strictly above the least; exactly the least is refused. The negated form
    // with isfinite also turns away infinity and values that are not numbers.
    if (!(std::isfinite(settings.energy) && settings.energy > least)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the energy %.6g is not above the least a start on the section has, "
                      "m1 g l2 = %.6g",
                      settings.energy, least);
        report(name, text);
        return exitBadCommandLine;
    }

    installStopSignals();
    Section section;
    try {
        section = computeSection(settings);
    } catch (const base::NumberedError& error) {
        report(name, "the integration: " + errorText(error.number()));
        return exitFailed;
    }
    // Tested before any output is opened, so an interrupted section does not replace files from an
    // earlier run with part of a result.
    if (section.stopped) {
        report(name, "interrupted; nothing written");
        return exitFailed;
    }

    const core::PendulumParameters& p = settings.parameters;
    try {
        // Each file has its own block and its own commit, and the data come first. If the picture
        // then fails, the command exits with 1 but the CSV is already complete.
        if (!s.data.empty()) {
            OutputFile output(s.data);
            std::string text = "start,time,theta1,omega1\n";
            for (const Crossing& crossing : section.crossings) {
                // Starts are counted from 0 inside the program and from 1 in the CSV and the
                // summary, so start 1 means the same trajectory in both.
                text += std::to_string(crossing.start + 1);
                for (const double value : {crossing.time, crossing.theta1, crossing.omega1})
                    text += "," + shortest(value);
                text += '\n';
            }
            output.write(text);
            output.commit();
        }
        if (!s.plot.empty()) {
            char title[128], subtitle[256];
            std::snprintf(title, sizeof title,
                          "Poincaré section #gh#d2#u = 0, #gw#d2#u > 0 at energy %.6g", settings.energy);
            std::snprintf(subtitle, sizeof subtitle,
                          "g %g, l#d1#u %g, l#d2#u %g, m#d1#u %g, m#d2#u %g; %d starts, %g s each "
                          "at step %g s",
                          double{p.gravity}, double{p.length1}, double{p.length2},
                          double{p.mass1}, double{p.mass2}, settings.starts, time, step);
            OutputFile output(s.plot);
            writeSectionPlot(output.stream(), section, title, subtitle);
            output.commit();
        }
    } catch (const std::runtime_error& failure) {
        report(name, failure.what());
        return exitFailed;
    }

    // With an output on standard output ("-") the report goes to standard error.
    std::ostream& summary = s.plot == "-" || s.data == "-" ? std::cerr : std::cout;
    summary << "Poincaré section at energy " << shortest(settings.energy)
              << " (theta2 = 0, omega2 > 0) over " << time << " s at step " << step << " s:\n";
    // Goes through the starts rather than the crossings, so a start that never crosses the section
    // still gets its line, with 0 crossings.
    for (std::size_t i = 0; i < section.starts.size(); ++i) {
        const auto count = std::count_if(
            section.crossings.begin(), section.crossings.end(),
            [i](const Crossing& crossing) { return crossing.start == static_cast<int>(i); });
        summary << "  start " << i + 1 << ": theta1 " << fixed(section.starts[i][0])
                  << ", omega2 " << fixed(section.starts[i][3]) << ", " << count
                  << " crossings\n";
    }
    // As with the spectrum, a failed write may show up only at the flush, so the stream is tested
    // after it.
    summary.flush();
    return summary ? exitDone : exitFailed;
}

} // namespace

// The settings are created before any option is added, since each option is tied to a field of
// theirs.
LabCommands::LabCommands(CLI::App& app) : settings_(std::make_unique<Settings>()), app_(app) {
    Settings& s = *settings_;
    // None is allowed because the program without a command is the interactive one. At most one is
    // allowed, and run() relies on that when it looks for the chosen command.
    app.require_subcommand(0, 1);

    s.record = app.add_subcommand(
        "record", "run without a screen and write both trajectories as CSV, one row every K passes");
    addCount(*s.record, "--passes", s.recordPasses, "passes to run")->required();
    // capture_default_str() copies the field's present value into the help text, so an initialiser
    // in Settings has to be the default the command really uses.
    addCount(*s.record, "--every", s.recordEvery, "a row every K passes")
        ->type_name("K")
        ->capture_default_str();
    s.record->add_option("-o,--output", s.recordFile, "CSV file (\"-\", the default: standard output)")
        ->type_name("FILE.csv")->check(givenFileName());
    addModelOptions(*s.record, s.recordModel);

    s.lyapunov = app.add_subcommand(
        "lyapunov", "the Lyapunov spectrum of the start state and the demo's divergence rate");
    s.lyapunov->add_option("--time", s.lyapunovTime, "integration time in seconds")
        ->type_name("T")
        ->transform(positiveDecimal())
        ->capture_default_str();
    s.lyapunov->add_option("--plot", s.plotFile, "draw the running estimates as a PNG (\"-\": standard output)")
        ->type_name("FILE.png")->check(givenFileName());
    s.lyapunov->add_flag("--json", s.json, "print the result as JSON");
    // At least one pair, because the text report reads the first one as the demo's own.
    s.lyapunov
        ->add_option("--pairs", s.lyapunovPairs,
                     "nearby pairs of the demo's copies whose rates are averaged")
        ->type_name("N")
        ->check(CLI::Range(1, 4096))
        ->capture_default_str();
    addModelOptions(*s.lyapunov, s.lyapunovModel,
                        "integration step in seconds of the spectrum and of the demo's copies, "
                        "above 0 (default 0.001 for the spectrum, 0.02 for the demo's copies)");

    s.capture = app.add_subcommand(
        "capture", "write the running simulation as an animated GIF, one frame every K passes");
    addCount(*s.capture, "--passes", s.capturePasses, "passes to run")->required();
    addCount(*s.capture, "--every", s.captureEvery, "a frame every K passes")
        ->type_name("K")
        ->capture_default_str();
    s.capture->add_option("--adapter", s.adapterName, "display adapter whose screen is captured")
        ->check(CLI::IsMember({"vga", "ega", "cga", "hercules"}))
        ->capture_default_str();
    // Required, unlike record's output: binary data goes to standard output only when the user
    // asks for it with "-".
    s.capture->add_option("-o,--output", s.captureFile, "GIF file (\"-\": standard output)")->type_name("FILE.gif")->check(givenFileName())->required();
    addModelOptions(*s.capture, s.captureModel);

    s.map = app.add_subcommand(
        "map", "the time until a rod first flips over, for a grid of starts at rest");
    // Kept as text because "pi" and multiples such as 0.5pi are no plain numbers. A bad range is
    // therefore found only when runFlipMap parses it, not while the command line is read.
    s.map->add_option("--theta1-range", s.mapOptions.theta1Range,
                      "start angles of the upper rod across, A:B in rad (\"pi\" allowed: -pi:0.5pi)")
        ->type_name("A:B")
        ->capture_default_str();
    s.map->add_option("--theta2-range", s.mapOptions.theta2Range, "start angles of the lower rod up, A:B in rad")
        ->type_name("A:B")
        ->capture_default_str();
    s.map->add_option("--size", s.mapOptions.size, "cells across and up (W alone: square)")
        ->type_name("W[xH]")
        ->capture_default_str();
    s.map->add_option("--time", s.mapOptions.settings.grid.time, "seconds integrated at most")
        ->type_name("T")
        ->transform(positiveDecimal())
        ->capture_default_str();
    s.map->add_option("--flip", s.mapOptions.flipRule, "which rod's flip counts")
        ->check(CLI::IsMember({"either", "upper", "lower"}))
        ->capture_default_str();
    s.map->add_option("--precision", s.mapOptions.precision, "arithmetic of the trajectories")
        ->check(CLI::IsMember({"single", "double"}))
        ->capture_default_str();
    // No default is captured for the help here: the field gets its number of cores only in
    // restoreDefaults() below, so the help says it in words.
    s.map->add_option("--threads", s.mapOptions.settings.threads, "threads to compute on (default: all cores)")
        ->type_name("N")
        ->transform(decimalCount(1, 1024));
    s.map->add_option("-o,--output", s.mapOptions.settings.pictureFile,
                      "the map as a picture with axes, colour bar and title")
        ->type_name("FILE.png")->check(givenFileName());
    s.map->add_flag("--plain", s.mapOptions.settings.plain,
                    "the picture is the cells alone, one pixel each");
    s.map->add_option("--data", s.mapOptions.settings.dataFile,
                      "the flip times in seconds as a float32 array [theta2][theta1], +inf for "
                      "never; HDF5 (with the parameters) for .h5")
        ->type_name("FILE.npy|FILE.h5")->check(givenFileName());
    s.map->add_option("--checkpoint", s.mapOptions.settings.checkpointFile,
                      "keep the finished tiles in FILE.h5; started again with the same options, "
                      "the map continues from them")
        ->type_name("FILE.h5")->check(givenFileName());
    // This brings in the velocity options as well, which runFlipMap then refuses. The start
    // options are not added, since each cell of the map is a start of its own.
    control::addParameterOptions(*s.map, s.mapOptions.parameters,
                        "integration step in seconds, above 0 (default 0.001)");
    addConstantOptions(*s.map, s.mapOptions.constants);

    s.section = app.add_subcommand(
        "section", "a Poincaré section at one energy: (theta1, omega1) each time the lower rod "
                   "passes theta2 = 0 upward");
    // The field is empty by default and its real default depends on the start, so the help
    // describes it instead of showing a number.
    s.section
        ->add_option("--energy", s.sectionChoice.energy,
                     "the energy of every start (default: that of the start given)")
        ->type_name("E");
    s.section->add_option("--starts", s.sectionChoice.starts, "starts spread over the energy surface")
        ->type_name("N")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    s.section->add_option("--time", s.sectionChoice.time, "integration time of each start in seconds")
        ->type_name("T")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    s.section->add_option("-o,--output", s.sectionChoice.plot, "draw the section as a PNG")
        ->type_name("FILE.png")->check(givenFileName());
    s.section->add_option("--data", s.sectionChoice.data, "the crossings as CSV: start, time, theta1, omega1")
        ->type_name("FILE.csv")->check(givenFileName());
    addModelOptions(*s.section, s.sectionChoice.model,
                    "integration step in seconds, above 0 (default 0.001)");
    // Needed even for the first parse: only freshFor sets the map's thread count to all cores.
    restoreDefaults();
}

// Defined here, where Settings is a complete type, because destroying the unique_ptr that holds it
// needs the full definition.
LabCommands::~LabCommands() = default;

// Assigns into the existing object instead of making a new one, because the options refer to its
// fields and would be left pointing at freed memory. CLI11 leaves the field of an option that is
// not given as it was, so without a reset a second parse would see values from the first.
void LabCommands::restoreDefaults() { *settings_ = Settings::freshFor(*settings_); }

std::optional<int> LabCommands::run() const {
    const Settings& s = *settings_;
    CLI::App* chosen = nullptr;
    for (CLI::App* command : {s.record, s.lyapunov, s.capture, s.map, s.section})
        if (command->parsed())
            chosen = command;
    // Empty means that no command was given, which the caller can tell apart from a command that
    // ended with status 0.
    if (chosen == nullptr)
        return std::nullopt;

    // The interactive program's options mean nothing to a command.
    for (const CLI::Option* option : app_.get_options())
        if (option->count() > 0) {
            // The main App lists only its own options here; those of a subcommand belong to the
            // subcommand and are not counted. The first misplaced option is named and nothing is
            // run.
            std::cerr << "pendulum " << chosen->get_name() << ": " << option->get_name()
                      << " is an option of the interactive program; a command's options "
                         "follow its name\n";
            return exitBadCommandLine;
        }

    if (chosen == s.record)
        return runRecord(s.recordModel, s.recordPasses, s.recordEvery, s.recordFile);
    if (chosen == s.section)
        return runSection(s.sectionChoice);
    if (chosen == s.lyapunov)
        return runLyapunov(s.lyapunovModel, s.lyapunovTime, s.lyapunovPairs, s.plotFile, s.json);
    if (chosen == s.map)
    {
        // A copy, since run() is const and threadsGiven has to be filled in from the parse.
        MapOptions options = s.mapOptions;
        // The number alone cannot show whether it was given: on a machine with eight cores
        // --threads 8 and the default look the same.
        options.settings.threadsGiven = s.map->count("--threads") > 0;
        return runFlipMap(options);
    }
    // Capture is what remains after the tests above. A command added to the loop at the top needs
    // its own test before this line, or it would be run as a capture.
    return runCapture(s.captureModel, s.capturePasses, s.captureEvery, s.adapterName,
                      s.captureFile);
}

} // namespace pendulum::lab

namespace pendulum::lab {
namespace {

// Fills a copy of the settings from the option texts and checks them as a whole. Up to the final
// call nothing is computed for the map and no file is opened, so each refusal leaves existing
// files as they are.
int runFlipMap(const MapOptions& s) {
    MapSettings settings = s.settings;
    ensemble::MapGrid& grid = settings.grid;
    const std::optional<ensemble::AngleRange> theta1 = parseAngleRange(s.theta1Range);
    const std::optional<ensemble::AngleRange> theta2 = parseAngleRange(s.theta2Range);
    if (!theta1 || !theta2) {
        report("map", "a range is two angles A:B in rad, such as -1.5:1.5 or -pi:pi");
        return exitBadCommandLine;
    }
    grid.theta1 = *theta1;
    grid.theta2 = *theta2;
    // A failed parse may already have changed the grid's width or height, which does no harm
    // because the command ends here.
    if (!parseSize(s.size, grid.width, grid.height)) {
        report("map", "--size is W or WxH, each from 1 to 65536");
        return exitBadCommandLine;
    }
    // The options accept only their listed words, so the last branch stands for "either" here and
    // for "single" in the precision below. A new word added to a list would silently end up in
    // these branches until it gets its own case.
    grid.flip = s.flipRule == "upper"   ? ensemble::FlipRule::upper
                : s.flipRule == "lower" ? ensemble::FlipRule::lower
                                        : ensemble::FlipRule::either;
    grid.precision =
        s.precision == "double" ? ensemble::Precision::twice : ensemble::Precision::single;
    // The starts are at rest, each at its cell's centre.
    for (const std::optional<float>& velocity : {s.parameters.velocity, s.parameters.otherVelocity})
        if (velocity) {
            // The test is whether the option was given, not what it says, so --velocity 0 is
            // refused too.
            report("map", "--velocity and --other-velocity mean nothing here: every start is at rest");
            return exitBadCommandLine;
        }
    core::PendulumParameters pendulum;
    try {
        pendulum = labParameters(s.parameters, s.constants);
    } catch (const base::NumberedError& error) {
        report("map", passErrorText(0, error.number()));
        return exitFailed;
    }
    // Only these five constants go from the parameters into the grid; the step is set on its own
    // below.
    grid.constants = {pendulum.gravity, pendulum.length1, pendulum.length2, pendulum.mass1,
                      pendulum.mass2};
    // Taken from the decimal value of --step, not from the step size in `pendulum`. When --step is
    // absent the grid keeps the default it came with.
    grid.step = s.parameters.stepSizeDecimal.value_or(grid.step);
    // A checkpoint file alone does not count as output, because it only holds tiles to continue
    // from; the map could take long and leave no result.
    if (settings.pictureFile.empty() && settings.dataFile.empty()) {
        report("map", "nothing to write: give -o FILE.png, --data FILE.npy or --data FILE.h5");
        return exitBadCommandLine;
    }
    if (settings.plain && settings.pictureFile.empty()) {
        report("map", "--plain is a kind of picture: give -o FILE.png too");
        return exitBadCommandLine;
    }
    if (!settings.dataFile.empty() && !isHdf5Name(settings.dataFile)) {
        report("map", "--data names a .npy or an .h5 file");
        return exitBadCommandLine;
    }
    // Null means that the grid is usable. The test looks at the grid as a whole, so it has to come
    // after the ranges, size, constants and step have all been filled in.
    if (const char* problem = ensemble::gridProblem(grid)) {
        report("map", problem);
        return exitBadCommandLine;
    }
    // The result of runMap is passed on unchanged as the exit status of the command.
    return runMap(settings);
}

} // namespace
} // namespace pendulum::lab
