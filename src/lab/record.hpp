#pragma once
// `pendulum record`: the run without a screen, as a CSV table of both trajectories, their
// separation and their energy change, one row every K passes.
//
// Each pass is the run loop's: both trajectories one Runge-Kutta step on, in the same
// single-precision arithmetic; a row holds the state after its pass, the separation the
// animation would draw for it, and the energy changes the T command would compute.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "core/pendulum.hpp"

namespace pendulum::lab {

inline constexpr std::string_view recordHeader =
    "pass,time,theta1_1,omega1_1,theta2_1,omega2_1,theta1_2,omega1_2,theta2_2,omega2_2,"
    "separation,energy_change_1,energy_change_2\n";

struct RecordSettings {
    core::PendulumParameters parameters;
    std::optional<core::RunStart> start; // empty: the program's start
    std::int64_t passes = 0; // passes to run
    std::int64_t every = 1;  // a row after every `every`-th pass
};

// How a record ended.
struct RecordOutcome {
    std::int64_t passes = 0;              // passes completed
    std::int64_t rows = 0;                // rows written
    std::optional<int> error;             // the numbered error that ended it
    std::int64_t errorPass = 0;           // the pass during which it was raised (0: the run's start)
    bool stopped = false;                 // ended by a stop signal
};

// Writes the header and the rows to `out`. A numbered error (an overflow, a division by
// zero) ends the table after the rows so far. Checks stopRequested() every pass.
RecordOutcome writeRecord(const RecordSettings& settings, std::FILE* out);

// One float in its shortest form that reads back to the same single ("0.02", "-1.5e-07").
// Writes into `buffer` (at least 16 characters) and returns the end.
char* formatShortestSingle(char* buffer, float value);

// The time column: the pass count times the step as its shortest decimal ("0.02"), in
// double and written with no more decimals than the step has, so that pass 35 is at 0.7
// and pass 10^9 at 20000000 s, never a time of an earlier pass.
struct PassTime {
    double step = 0; // the step's shortest decimal, seconds
    int decimals = 0; // its digits after the point
};
PassTime passTime(float step);
// Writes into `buffer` (at least 40 characters) and returns the end.
char* formatTime(char* buffer, const PassTime& clock, std::int64_t pass);

} // namespace pendulum::lab
