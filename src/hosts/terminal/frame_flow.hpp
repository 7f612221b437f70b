#pragma once
// How many frames may be on their way to the terminal at once.
//
// After each frame the host asks the terminal for its device attributes; the terminal
// answers once it has dealt with everything before, so a reply says that a frame has
// arrived, and replies come in the order of the requests. The flow lets frames go while
// the bytes not yet answered stay within a budget, and sizes the budget to the link:
//
// - The link's rate is the fastest that replies have said bytes go through: the bytes of
//   a frame that queued behind the one before over the time between the two replies.
// - The wait of a frame is the time from its sending to its reply, less its own bytes at
//   that rate. The least wait of a frame that went alone, lately, is the base: the link's
//   way there and back. When no frame went alone for a while, one goes alone to measure
//   it again, so a queue that stands on the link is never taken for the way.
// - An on-time reply (within a little of the base) to a frame that filled the budget says
//   the link has room: the budget grows by the frame's bytes (at most a kilobyte). A later reply says frames
//   queue on the link: the budget shrinks. Only the replies to frames sent since the last
//   change count for the next, so the budget moves once per round trip; and it never
//   exceeds twice what the link carries in a round trip. So a distant link keeps
//   several frames in flight, and a slow one about one, whose bytes never wait behind
//   older frames: a slow link gets fewer frames, never older ones.
// - A request whose reply does not come within its timeout (twice the base, and twice its
//   bytes at the link's rate up to 2 s, and a quarter of a second) is
//   forgotten, so a lost reply costs one timeout, not the rest of the run. A reply that
//   comes after its request was forgotten is known by coming sooner than any reply could
//   to the oldest request still owed, and counts for nothing. A terminal that never
//   answered and let two requests go gets a frame per shortest timeout.
//
// One frame may always go when none is owed. All times come from the caller, so the flow
// is the same under test.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pendulum::hosts::terminal {

class FrameFlow {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds shortestTimeout{250};
    // The queueing a reply may show over the base and still count as on time.
    static constexpr std::chrono::milliseconds queueAllowance{40};
    // How long the base and the fastest rate are remembered.
    static constexpr std::chrono::seconds memory{8};
    static constexpr int mostFramesInFlight = 24;

    // Whether a frame may go now.
    bool maySend() const;

    // A frame of `bytes` (its request included) went at `now`.
    void sent(std::size_t bytes, Clock::time_point now);

    // `replies` replies arrived at `now`.
    void answered(int replies, Clock::time_point now);

    // Forgets the requests whose timeout has passed by `now`.
    void expire(Clock::time_point now);

    // When expire() has work to do; Clock::time_point::max() when nothing is owed.
    Clock::time_point deadline() const;

    // Requests sent and not yet answered (nor forgotten).
    int owed() const { return count_; }
    // Whether a reply ever came.
    bool answers() const { return answers_; }

    // Figures, for a look at how the flow sees the link.
    std::size_t budget() const { return budget_; }
    std::size_t bytesInFlight() const { return bytesInFlight_; }
    Clock::duration baseDelay() const;

private:
    struct InFlight {
        Clock::time_point sent;
        std::size_t bytes;
        bool filledBudget; // the bytes in flight reached the budget with it
        bool alone;        // no other frame was in flight when it went
    };
    const InFlight& front() const { return frames_[std::size_t(first_)]; }
    void popFront();
    Clock::duration timeoutOf(const InFlight& frame) const;
    double rate() const; // bytes per second; 0 while unknown
    // How long `bytes` take at the link's rate; at `unknownRate` (0: no time) while unknown.
    Clock::duration carryTime(std::size_t bytes, double unknownRate = 0) const;
    void rotate(Clock::time_point now);
    void noteRate(double bytesPerSecond, Clock::time_point now);
    bool baseKnown() const;

    std::array<InFlight, mostFramesInFlight> frames_{};
    int first_ = 0;
    int count_ = 0;
    std::size_t bytesInFlight_ = 0;
    std::size_t budget_ = 0;
    bool answers_ = false;
    int forgotten_ = 0;     // requests forgotten whose reply may still come
    Clock::time_point lastReply_{};
    Clock::time_point lastChange_{};

    // The least delay and the fastest rate of this period and the one before; each period
    // lasts half of `memory`.
    Clock::time_point periodStart_{};
    Clock::duration leastDelay_[2] = {Clock::duration::max(), Clock::duration::max()};
    double fastestRate_[2] = {0, 0}; // bytes per second
    Clock::duration lastBase_{};    // what the periods said when they said anything
    double lastRate_ = 0;
};

} // namespace pendulum::hosts::terminal
