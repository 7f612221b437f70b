/*
 * Moves one shared due time forward for changed and still passes.
 */
#include "hosts/terminal/pass_pace.hpp"

namespace pendulum::hosts::terminal {

void PassPace::changedPassWent(Clock::time_point now) {
    // Period 20, due 100: going at 110 gives 120, at 125 gives 145.
    next_ = (now - next_ < period_ ? next_ : now) + period_;
}

PassPace::Clock::time_point PassPace::stillDue(Clock::time_point now) {
    stillStep_ = now - changedAt_ < stillAfter ? period_ : Clock::duration(stillPeriod);
    // A due time still ahead is kept.
    if (now >= next_) next_ = now + stillStep_;
    return next_;
}

} // namespace pendulum::hosts::terminal
