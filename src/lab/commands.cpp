// The lab commands: their options, and what each prints and writes.
#include "lab/commands.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.hpp"
#include "lab/capture.hpp"
#include "lab/lyapunov.hpp"
#include "lab/model_options.hpp"
#include "lab/output_file.hpp"
#include "lab/parameter_options.hpp"
#include "lab/plot.hpp"
#include "lab/record.hpp"

namespace pendulum::lab {

namespace {

constexpr int exitDone = 0;
constexpr int exitFailed = 1;
constexpr int exitBadCommandLine = 2;

constexpr double defaultSpectrumTime = 200;  // seconds
constexpr double defaultSpectrumStep = 0.001; // seconds
// More steps than a run could finish in hours; also where counting them would overflow.
constexpr double mostSpectrumSteps = 1e10;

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
    ParameterOptions parameters;
    ConstantOptions constants;
    StartOptions start;
};

struct Model {
    core::PendulumParameters parameters;
    core::RunStart start;
};

void addModelOptions(CLI::App& command, ModelChoice& choice, const std::string& stepHelp = {}) {
    addParameterOptions(command, choice.parameters, stepHelp);
    addConstantOptions(command, choice.constants);
    addStartOptions(command, choice.start);
}

// The defaults as the options change them. A value the options refuse is reported as an
// error of the run's start.
std::optional<Model> commandModel(const std::string& command, const ModelChoice& choice) {
    try {
        Model model;
        model.parameters = labParameters(choice.parameters, choice.constants);
        model.start = labStart(model.parameters, choice.start);
        return model;
    } catch (const base::NumberedError& error) {
        report(command, passErrorText(0, error.number()));
        return std::nullopt;
    }
}

// The end of a command that writes its output while the simulation runs, as its exit
// status. A stop leaves the output unwritten. Otherwise the output is committed (`output`,
// or standard output when it is null), and a numbered error that cut the run short is
// reported with how much was written (`written` of `units`). Throws std::runtime_error
// when the output cannot be written.
template <typename Outcome>
int finishOutput(const std::string& command, const Outcome& outcome, OutputFile* output,
                 std::int64_t written, const std::string& units) {
    if (outcome.stopped) {
        report(command, "interrupted at pass " + std::to_string(outcome.passes) +
                            (output ? "; \"" + output->target().string() + "\" not written" : ""));
        return exitFailed;
    }
    if (output)
        output->commit();
    else if (std::fflush(stdout) != 0)
        throw std::runtime_error("cannot write to standard output");
    if (outcome.error) {
        report(command, passErrorText(outcome.errorPass, *outcome.error) + "; " +
                            std::to_string(written) + " " + units + " written");
        return exitFailed;
    }
    return exitDone;
}

CLI::Option* addCount(CLI::App& command, const std::string& name, std::int64_t& target,
                      const std::string& help) {
    return command.add_option(name, target, help)
        ->type_name("N")
        ->check(CLI::PositiveNumber);
}

} // namespace

struct LabCommands::Settings {
    CLI::App* record = nullptr;
    ModelChoice recordModel;
    std::int64_t recordPasses = 0;
    std::int64_t recordEvery = 1;
    std::string recordFile;

    CLI::App* lyapunov = nullptr;
    ModelChoice lyapunovModel;
    double lyapunovTime = defaultSpectrumTime;
    std::string plotFile;
    bool json = false;

    CLI::App* capture = nullptr;
    ModelChoice captureModel;
    std::int64_t capturePasses = 0;
    std::int64_t captureEvery = 1;
    std::string adapterName = "vga";
    std::string captureFile;
};

namespace {

int runRecord(const ModelChoice& choice, std::int64_t passes,
              std::int64_t every, const std::string& file) {
    const std::string name = "record";
    RecordSettings settings;
    const std::optional<Model> model = commandModel(name, choice);
    if (!model)
        return exitFailed;
    settings.parameters = model->parameters;
    settings.start = model->start;
    settings.passes = passes;
    settings.every = every;
    installStopSignals();
    try {
        std::optional<OutputFile> output;
        std::FILE* out = stdout;
        if (!file.empty()) {
            output.emplace(file);
            out = output->stream();
        }
        const RecordOutcome outcome = writeRecord(settings, out);
        return finishOutput(name, outcome, output ? &*output : nullptr, outcome.rows, "rows");
    } catch (const std::runtime_error& failure) {
        report(name, failure.what());
        return exitFailed;
    }
}

std::string fixed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%10.6f", value);
    return text;
}

int runLyapunov(const ModelChoice& choice, double time, const std::string& plotFile,
                bool json) {
    const ParameterOptions& options = choice.parameters;
    const std::string name = "lyapunov";
    if (!std::isfinite(time)) {
        report(name, "--time must be a finite number of seconds");
        return exitBadCommandLine;
    }
    // The demo's copies run as the program runs them, at its step size; the spectrum has
    // a finer default step of its own. --step sets both.
    const double step = options.stepSizeDecimal.value_or(defaultSpectrumStep);
    if (!(time / step <= mostSpectrumSteps)) {
        report(name, "--time / --step is more than 1e10 steps");
        return exitBadCommandLine;
    }
    LyapunovSpectrum spectrum;
    DemoDivergence demo;
    const std::optional<Model> model = commandModel(name, choice);
    if (!model)
        return exitFailed;
    const core::PendulumParameters* parameters = &model->parameters;
    try {
        spectrum = computeSpectrum(*parameters, model->start.first, time, step);
    } catch (const base::NumberedError& error) {
        report(name, "the spectrum's integration: " + errorText(error.number()));
        return exitFailed;
    }
    try {
        demo = measureDemoDivergence(*parameters, model->start, time);
    } catch (const base::NumberedError& error) {
        report(name, "the demo's copies: " + errorText(error.number()));
        return exitFailed;
    }

    if (!plotFile.empty()) {
        installStopSignals();
        try {
            OutputFile output(plotFile);
            output.closeStream();
            writeLyapunovPlot(output.temporaryPath(), spectrum, demo);
            output.commit();
        } catch (const std::runtime_error& failure) {
            report(name, failure.what());
            return exitFailed;
        }
    }

    if (json) {
        nlohmann::ordered_json out;
        out["exponents"] = spectrum.exponents;
        out["sum"] = spectrum.sum;
        out["time"] = time;
        out["step"] = step;
        out["demoRate"] = demo.rate ? nlohmann::ordered_json(*demo.rate) : nullptr;
        std::cout << out.dump() << '\n';
    } else {
        std::cout << "Lyapunov exponents (1/s) over " << time << " s at step " << step << " s:\n";
        for (const double exponent : spectrum.exponents)
            std::cout << "  " << fixed(exponent) << '\n';
        std::cout << "sum " << fixed(spectrum.sum) << '\n';
        if (demo.rate)
            std::cout << "demo divergence rate " << fixed(*demo.rate)
                      << " (slope of ln(separation) over " << demo.times.size() << " passes of "
                      << parameters->stepSize << " s)\n";
        else
            std::cout << "demo divergence rate: none (fewer than two passes to fit)\n";
    }
    std::cout.flush();
    return std::cout ? exitDone : exitFailed;
}

int runCapture(const ModelChoice& choice, std::int64_t passes, std::int64_t every,
               const std::string& adapterName, const std::string& file) {
    const std::string name = "capture";
    const std::optional<console::Adapter> adapter = console::parseAdapter(adapterName);
    if (!adapter || *adapter == console::Adapter::none) {
        report(name, "--adapter must be vga, ega, cga or hercules");
        return exitBadCommandLine;
    }
    CaptureSettings settings;
    const std::optional<Model> model = commandModel(name, choice);
    if (!model)
        return exitFailed;
    settings.parameters = model->parameters;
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

} // namespace

LabCommands::LabCommands(CLI::App& app) : settings_(std::make_unique<Settings>()), app_(app) {
    Settings& s = *settings_;
    app.require_subcommand(0, 1);

    s.record = app.add_subcommand(
        "record", "run without a screen and write both trajectories as CSV, one row every K passes");
    addCount(*s.record, "--passes", s.recordPasses, "passes to run")->required();
    addCount(*s.record, "--every", s.recordEvery, "a row every K passes")
        ->type_name("K")
        ->capture_default_str();
    s.record->add_option("-o,--output", s.recordFile, "CSV file (default: standard output)")
        ->type_name("FILE.csv");
    addModelOptions(*s.record, s.recordModel);

    s.lyapunov = app.add_subcommand(
        "lyapunov", "the Lyapunov spectrum of the start state and the demo's divergence rate");
    s.lyapunov->add_option("--time", s.lyapunovTime, "integration time in seconds")
        ->type_name("T")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    s.lyapunov->add_option("--plot", s.plotFile, "draw the running estimates as a PNG")
        ->type_name("FILE.png");
    s.lyapunov->add_flag("--json", s.json, "print the result as JSON");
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
    s.capture->add_option("-o,--output", s.captureFile, "GIF file")->type_name("FILE.gif")->required();
    addModelOptions(*s.capture, s.captureModel);
}

LabCommands::~LabCommands() = default;

std::optional<int> LabCommands::run() const {
    const Settings& s = *settings_;
    CLI::App* chosen = nullptr;
    for (CLI::App* command : {s.record, s.lyapunov, s.capture})
        if (command->parsed())
            chosen = command;
    if (chosen == nullptr)
        return std::nullopt;

    // The interactive program's options mean nothing to a command.
    for (const CLI::Option* option : app_.get_options())
        if (option->count() > 0) {
            std::cerr << "pendulum " << chosen->get_name() << ": " << option->get_name()
                      << " is an option of the interactive program; a command's options "
                         "follow its name\n";
            return exitBadCommandLine;
        }

    if (chosen == s.record)
        return runRecord(s.recordModel, s.recordPasses, s.recordEvery, s.recordFile);
    if (chosen == s.lyapunov)
        return runLyapunov(s.lyapunovModel, s.lyapunovTime, s.plotFile, s.json);
    return runCapture(s.captureModel, s.capturePasses, s.captureEvery, s.adapterName,
                      s.captureFile);
}

} // namespace pendulum::lab
