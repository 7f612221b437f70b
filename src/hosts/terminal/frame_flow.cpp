#include "hosts/terminal/frame_flow.hpp"

#include <algorithm>

namespace pendulum::hosts::terminal {

namespace {

constexpr std::size_t largestBudget = 1 << 18;
// The most the budget grows by at once: a whole first screen says little of the next frames.
constexpr std::size_t largestGrowth = 1024;
// The rate a link is taken to have before any reply said otherwise, in bytes per second.
constexpr double assumedRate = 2000;
// The most a timeout allows for a frame's bytes, so that a terminal that never answers
// waits no longer for its first screen.
constexpr std::chrono::seconds longestCarry{2};

} // namespace

bool FrameFlow::maySend() const {
    if (count_ == 0) return true;
    if (!baseKnown()) return false; // a frame goes alone, to measure the way
    return count_ < mostFramesInFlight && bytesInFlight_ < budget_;
}

bool FrameFlow::baseKnown() const {
    return leastDelay_[0] != Clock::duration::max() || leastDelay_[1] != Clock::duration::max();
}

void FrameFlow::sent(std::size_t bytes, Clock::time_point now) {
    if (count_ == mostFramesInFlight) popFront(); // cannot happen through maySend
    bytesInFlight_ += bytes;
    frames_[std::size_t((first_ + count_) % mostFramesInFlight)] = {now, bytes, bytesInFlight_ >= budget_,
                                                                    count_ == 0};
    ++count_;
}

void FrameFlow::popFront() {
    bytesInFlight_ -= front().bytes;
    first_ = (first_ + 1) % mostFramesInFlight;
    --count_;
}

FrameFlow::Clock::duration FrameFlow::baseDelay() const {
    const Clock::duration least = std::min(leastDelay_[0], leastDelay_[1]);
    return least == Clock::duration::max() ? lastBase_ : least;
}

double FrameFlow::rate() const {
    const double fastest = std::max(fastestRate_[0], fastestRate_[1]);
    return fastest > 0 ? fastest : lastRate_;
}

FrameFlow::Clock::duration FrameFlow::carryTime(std::size_t bytes, double unknownRate) const {
    const double known = rate();
    const double bytesPerSecond = known > 0 ? known : unknownRate;
    if (bytesPerSecond <= 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bytes) / bytesPerSecond));
}

FrameFlow::Clock::duration FrameFlow::timeoutOf(const InFlight& frame) const {
    // A terminal that has let two requests go unanswered and never answered one does not
    // answer them at all: its frames go once per shortest timeout.
    if (!answers_ && forgotten_ >= 2) return shortestTimeout;
    const Clock::duration carry = std::min<Clock::duration>(2 * carryTime(frame.bytes, assumedRate), longestCarry);
    return Clock::duration(shortestTimeout) + 2 * baseDelay() + carry;
}

void FrameFlow::rotate(Clock::time_point now) {
    if (now - periodStart_ < memory / 2) return;
    periodStart_ = now;
    if (baseKnown()) lastBase_ = baseDelay();
    if (rate() > 0) lastRate_ = rate();
    leastDelay_[1] = leastDelay_[0];
    leastDelay_[0] = Clock::duration::max();
    fastestRate_[1] = fastestRate_[0];
    fastestRate_[0] = 0;
}

void FrameFlow::noteRate(double bytesPerSecond, Clock::time_point now) {
    rotate(now);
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
        if (forgotten_ > 0 && answers_ && delay < (baseDelay() + carryTime(frame.bytes)) / 2) {
            --forgotten_; // too soon to answer the oldest request owed: a late one
            continue;
        }
        popFront();
        answers_ = true;
        // The link was busy with this frame from its sending, or from the reply before
        // when it queued behind that frame.
        // (A frame that went alone says nothing of the rate: its delay is mostly the way.)
        if (lastReply_ > frame.sent) {
            const double busySeconds = std::chrono::duration<double>(now - lastReply_).count();
            if (busySeconds > 0.002) noteRate(double(frame.bytes) / busySeconds, now);
        }
        lastReply_ = now;
        // The delay less the frame's own bytes at the link's rate: the way there and back,
        // and the time it waited behind other frames.
        const Clock::duration wait = std::max(Clock::duration::zero(), delay - carryTime(frame.bytes));
        rotate(now);
        if (frame.alone) leastDelay_[0] = std::min(leastDelay_[0], wait);

        // Only a frame sent since the last change says how that change went. An on-time
        // reply to a frame that filled the budget says there is room for more.
        if (frame.sent >= lastChange_) {
            if (wait > baseDelay() + queueAllowance) {
                budget_ = budget_ * 5 / 8;
                lastChange_ = now;
            } else if (frame.filledBudget) {
                budget_ = std::min(largestBudget, budget_ + std::min(frame.bytes, largestGrowth));
                lastChange_ = now;
            }
        }
        // Never more than twice what the link carries in a round trip.
        if (rate() > 0) {
            const double carried = 2.0 * rate() * std::chrono::duration<double>(baseDelay() + queueAllowance).count();
            budget_ = std::min(budget_, std::size_t(carried));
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
