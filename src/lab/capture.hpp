#pragma once
// `pendulum capture`: an animated GIF of the running simulation, the screen exactly as
// the program draws it for the headless host, one frame every K passes, each shown for
// K sixtieths of a second (one pass per displayed frame of a 60 Hz screen).
#include <cstdint>
#include <cstdio>
#include <optional>

#include "console/console.hpp"
#include "core/pendulum.hpp"

namespace pendulum::lab {

// The horizontal scale of the captured screen: with it circles are round on the 4:3
// picture in every mode (the logical window is 800 / xScale wide and 200 high).
inline constexpr float captureXScale = 3.0f;

struct CaptureSettings {
    core::PendulumParameters parameters;
    std::optional<core::RunStart> start; // empty: the program's start
    std::int64_t passes = 0;
    std::int64_t every = 1;
    console::Adapter adapter = console::Adapter::vga; // its best mode is captured
};

struct CaptureOutcome {
    std::int64_t passes = 0; // passes completed
    int frames = 0;
    std::optional<int> error;  // the numbered error that ended the run
    std::int64_t errorPass = 0; // the pass during which it was raised (0: the run's start)
    bool stopped = false;       // ended by a stop signal
};

// Runs the simulation and writes the GIF to `out`. A numbered error ends the animation
// after the frames so far. Throws std::runtime_error when the GIF cannot be written.
CaptureOutcome writeCapture(const CaptureSettings& settings, std::FILE* out);

// The display time of frame `frame` (from 1) in hundredths of a second: frame i ends at
// i x K / 60 s rounded to the hundredth, so the animation keeps time over many frames;
// but no frame is shown for less than 2 hundredths, the shortest that viewers honour.
int frameDelay(std::int64_t frame, std::int64_t every);

} // namespace pendulum::lab
