#pragma once
// The program: the records it keeps for its whole life and its entry point.
//
// One Program object owns every module-level record and passes them down by reference;
// there are no globals. `run` is the main program: start-up, the outer loop that begins a
// run and the inner loop that advances, draws, reads keys and paces the simulation.
#include <filesystem>
#include <string>

#include "console/console.hpp"
#include "core/pendulum.hpp"
#include "display/main_screen.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::control {

struct Program {
    explicit Program(console::Console& c, std::filesystem::path dir = ".")
        : console(c), directory(std::move(dir)) {}

    console::Console& console;
    std::filesystem::path directory; // where video.dat lives

    tools::VideoSettings video;
    tools::ScreenGeometry geometry;
    // The values of the first run: the built-in start values, or those given on the
    // command line. Start-up copies them into `parameters`.
    core::PendulumParameters startParameters;
    core::PendulumParameters parameters;
    core::PendulumState trajectory1;
    core::PendulumState trajectory2;
    core::MotionCoefficients coefficients;
    core::RunControls controls;
    display::AnimationState animation;

    display::DrawingContext drawingContext() const {
        return {parameters, controls, video, geometry};
    }
};

// Runs the program until it ends; ends only by throwing base::ProgramEnd.
[[noreturn]] void run(Program& program);

// The records as JSON (the headless host's `state` command). Floats are written so that
// they read back to the same single-precision value.
std::string stateJson(const Program& program);

} // namespace pendulum::control
