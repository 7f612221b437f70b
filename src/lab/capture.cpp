// The capture: the program's own run start and passes on a host that turns every K-th
// frame into a GIF frame and never has a key.
#include "lab/capture.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "base/errors.hpp"
#include "console/adapter.hpp"
#include "control/program.hpp"
#include "control/run_loop.hpp"
#include "lab/gif_writer.hpp"
#include "lab/output_file.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::lab {

namespace {

constexpr std::int64_t shortestShownDelay = 2; // hundredths of a second

// Each key read is a frame boundary, after the pass's drawing: every K-th is captured.
class CaptureHost : public console::Host {
public:
    CaptureHost(std::FILE* out, std::int64_t every) : out_(out), every_(every) {}

    console::Key pollKey(const console::Screen& screen) override {
        ++passes_;
        if (passes_ % every_ == 0) {
            if (!writer_)
                writer_ = std::make_unique<GifWriter>(out_, screen.width(), screen.height());
            writer_->addFrame(screen, frameDelay(writer_->frames() + 1, every_));
        }
        return {};
    }
    void idle(std::int32_t) override {}
    void programEnded(int, const std::string&, const console::Screen&) override {}

    std::int64_t passes() const { return passes_; }
    int frames() const { return writer_ ? writer_->frames() : 0; }
    // Finishes the GIF; one without frames when none was captured.
    void finish(const console::Screen& screen) {
        if (!writer_)
            writer_ = std::make_unique<GifWriter>(out_, screen.width(), screen.height());
        writer_->close();
    }

private:
    std::FILE* out_;
    std::int64_t every_;
    std::int64_t passes_ = 0;
    std::unique_ptr<GifWriter> writer_;
};

} // namespace

int frameDelay(std::int64_t frame, std::int64_t every) {
    const auto endOf = [every](std::int64_t i) { return (i * every * 100 + 30) / 60; };
    // GIF viewers show a frame of 0 or 1 hundredths for a tenth of a second, so no frame
    // is shorter than 2: one frame per pass runs at 50 frames a second, not 60.
    return static_cast<int>(std::max<std::int64_t>(shortestShownDelay, endOf(frame) - endOf(frame - 1)));
}

CaptureOutcome writeCapture(const CaptureSettings& settings, std::FILE* out) {
    CaptureHost host(out, settings.every);
    console::Console console(host, settings.adapter);
    control::Program program(console);
    CaptureOutcome outcome;
    bool started = false;
    try {
        // What the set-up would leave for this adapter, calibrated for the 4:3 picture.
        const int code = console::adapterInfo(settings.adapter).code;
        program.video = {static_cast<float>(code), captureXScale};
        tools::applyAdapter(console, code, program.geometry);
        program.parameters = settings.parameters;
        control::startRun(program, settings.start.value_or(core::hangingStart(program.parameters)));
        started = true;
        while (host.passes() < settings.passes) {
            if (stopRequested()) {
                outcome.stopped = true;
                break;
            }
            control::runPass(program);
        }
    } catch (const base::NumberedError& error) {
        // A pass ends with its key read, so an error is raised in the pass after the last
        // one read.
        outcome.error = error.number();
        outcome.errorPass = started ? host.passes() + 1 : 0;
    }
    outcome.passes = host.passes();
    outcome.frames = host.frames();
    host.finish(console.screen());
    return outcome;
}

} // namespace pendulum::lab
