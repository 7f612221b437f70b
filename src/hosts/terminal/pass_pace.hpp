#pragma once
// When the run loop's passes go in the terminal: one per period while the screen changes,
// as a window's refresh paces it, on a steady grid so that short passes do not drift; a
// pass that comes later than a whole period starts the grid again from its own time. A
// screen still for `stillAfter` (a prompt, the help screen) is looked at once per
// `stillPeriod`, so that waiting for a key costs next to nothing.
//
// All times come from the caller, so the pace is the same under test.
#include <chrono>

namespace pendulum::hosts::terminal {

class PassPace {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds stillAfter{500};
    static constexpr std::chrono::milliseconds stillPeriod{100};

    explicit PassPace(Clock::duration period) : period_(period) {}

    // The screen was seen changed at `now`: the time its pass may go, until which the
    // caller waits.
    Clock::time_point changedDue(Clock::time_point now) {
        changedAt_ = now;
        return next_;
    }
    // The pass with the changed screen went at `now`.
    void changedPassWent(Clock::time_point now);

    // A pass with a still screen comes at `now`: the time until which it waits for input.
    Clock::time_point stillDue(Clock::time_point now);
    // The still pass's wait ended (at its due time or at a key).
    void stillPassWent() { next_ += stillStep_; }

private:
    Clock::duration period_;
    Clock::time_point next_{};
    Clock::time_point changedAt_{};
    Clock::duration stillStep_{};
};

} // namespace pendulum::hosts::terminal
