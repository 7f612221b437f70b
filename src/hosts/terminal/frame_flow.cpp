#include "hosts/terminal/frame_flow.hpp"

#include <algorithm>

namespace pendulum::hosts::terminal {

namespace {

constexpr std::size_t largestBudget = 1 << 18;
// The rate a link is taken to have before any reply said otherwise, in bytes per second.
constexpr double assumedRate = 2000;

} // namespace

bool FrameFlow::maySend() const {
    if (count_ == 0) return true;
    return count_ < mostFramesInFlight && bytesInFlight_ < budget_;
}

void FrameFlow::sent(std::size_t bytes, Clock::time_point now) {
    if (count_ == mostFramesInFlight) popFront(); // cannot happen through maySend
    bytesInFlight_ += bytes;
    frames_[std::size_t((first_ + count_) % mostFramesInFlight)] = {now, bytes, bytesInFlight_ >= budget_};
    ++count_;
}

void FrameFlow::popFront() {
    bytesInFlight_ -= front().bytes;
    first_ = (first_ + 1) % mostFramesInFlight;
    --count_;
}

FrameFlow::Clock::duration FrameFlow::baseDelay() const {
    const Clock::duration least = std::min(leastDelay_[0], leastDelay_[1]);
    return least == Clock::duration::max() ? Clock::duration::zero() : least;
}

FrameFlow::Clock::duration FrameFlow::timeoutOf(const InFlight& frame) const {
    const double rate = std::max({fastestRate_[0], fastestRate_[1], 1.0});
    const double seconds = 2.0 * double(frame.bytes) / (answers_ ? rate : assumedRate);
    const auto transfer = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return Clock::duration(shortestTimeout) + 2 * baseDelay() + transfer;
}

void FrameFlow::noteDelay(Clock::duration delay, Clock::time_point now) {
    if (now - periodStart_ >= memory / 2) {
        periodStart_ = now;
        leastDelay_[1] = leastDelay_[0];
        leastDelay_[0] = Clock::duration::max();
        fastestRate_[1] = fastestRate_[0];
        fastestRate_[0] = 0;
    }
    leastDelay_[0] = std::min(leastDelay_[0], delay);
}

void FrameFlow::noteRate(double bytesPerSecond, Clock::time_point) {
    fastestRate_[0] = std::max(fastestRate_[0], bytesPerSecond);
}

void FrameFlow::answered(int replies, Clock::time_point now) {
    for (int i = 0; i < replies; ++i) {
        if (count_ == 0) {
            forgotten_ = 0; // a reply to a forgotten request: nothing is owed
            continue;
        }
        const InFlight frame = front();
        const Clock::duration delay = now - frame.sent;
        if (forgotten_ > 0 && answers_ && delay < baseDelay() / 2) {
            --forgotten_; // too soon to answer the oldest request owed: a late one
            continue;
        }
        popFront();
        answers_ = true;
        // The link was busy with this frame from its sending, or from the reply before
        // when it queued behind that frame.
        const Clock::time_point busyFrom = std::max(frame.sent, lastReply_);
        const double seconds = std::chrono::duration<double>(now - busyFrom).count();
        noteDelay(delay, now);
        if (seconds > 0) noteRate(double(frame.bytes) / seconds, now);
        lastReply_ = now;

        // Only a frame sent since the last change says how that change went. An on-time
        // reply to a frame that filled the budget says there is room for more.
        if (frame.sent >= lastChange_) {
            if (delay > baseDelay() + queueAllowance) {
                budget_ = budget_ * 5 / 8;
                lastChange_ = now;
            } else if (frame.filledBudget) {
                budget_ = std::min(largestBudget, budget_ + frame.bytes);
                lastChange_ = now;
            }
        }
    }
}

void FrameFlow::expire(Clock::time_point now) {
    while (count_ > 0 && now - front().sent >= timeoutOf(front())) {
        popFront();
        forgotten_ = std::min(forgotten_ + 1, mostFramesInFlight);
        budget_ /= 2;
    }
}

FrameFlow::Clock::time_point FrameFlow::deadline() const {
    return count_ == 0 ? Clock::time_point::max() : front().sent + timeoutOf(front());
}

} // namespace pendulum::hosts::terminal
