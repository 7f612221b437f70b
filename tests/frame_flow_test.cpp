// How many frames the terminal host lets be on their way: a lost reply costs one timeout,
// a late one counts once, a distant link keeps several frames in flight and a slow one
// about one, so that what a key changes shows soon.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "hosts/terminal/frame_flow.hpp"

namespace {

using pendulum::hosts::terminal::FrameFlow;
using Clock = FrameFlow::Clock;
using namespace std::chrono_literals;

// A few frames of 100 bytes answered 10 ms after they went: the base delay is 10 ms.
Clock::time_point settle(FrameFlow& flow) {
    Clock::time_point now{};
    for (int i = 0; i < 5; ++i) {
        flow.sent(100, now);
        now += 10ms;
        flow.answered(1, now);
        now += 30ms;
    }
    return now;
}

TEST(FrameFlow, ALostReplyIsForgottenAfterItsTimeoutAndALateOneCountsOnce) {
    FrameFlow flow;
    Clock::time_point now = settle(flow);
    EXPECT_EQ(flow.baseDelay(), 10ms);

    flow.sent(100, now); // its reply is lost
    EXPECT_EQ(flow.owed(), 1);
    // 250 ms, twice the base, twice its bytes at 2 kB/s (frames that go alone do not
    // say the link's rate; 2 kB/s is what a slow one has).
    EXPECT_EQ(flow.deadline(), now + 370ms);
    flow.expire(now + 369ms);
    EXPECT_EQ(flow.owed(), 1);
    flow.expire(now + 370ms);
    EXPECT_EQ(flow.owed(), 0);
    EXPECT_TRUE(flow.maySend());
    now += 380ms;

    // The next frame goes; the lost reply turns up a moment later, sooner than any reply
    // to the new frame could: it counts for nothing.
    flow.sent(100, now);
    flow.answered(1, now + 1ms);
    EXPECT_EQ(flow.owed(), 1);
    flow.answered(1, now + 10ms);
    EXPECT_EQ(flow.owed(), 0);
    // A reply when nothing is owed counts for nothing either.
    flow.answered(1, now + 20ms);
    EXPECT_EQ(flow.owed(), 0);
    EXPECT_TRUE(flow.maySend());
}

TEST(FrameFlow, ATerminalThatNeverAnswersGetsAFrameAQuarterOfASecond) {
    FrameFlow flow;
    Clock::time_point now{};
    flow.sent(10000, now); // a first screen: 250 ms and twice its bytes at 2 kB/s, up to 2 s
    EXPECT_EQ(flow.deadline(), now + 2250ms);
    now += 2250ms;
    flow.expire(now);
    flow.sent(300, now);
    EXPECT_EQ(flow.deadline(), now + 550ms);
    now += 550ms;
    flow.expire(now);
    flow.sent(300, now);
    EXPECT_EQ(flow.deadline(), now + 250ms) << "two went unanswered: it does not answer";
    flow.answered(1, now + 10ms);
    flow.sent(300, now + 10ms);
    EXPECT_EQ(flow.deadline(), now + 10ms + 250ms + 2 * 10ms + 300ms) << "it answers after all";
}

// The program's frames (one every 33 ms at most, `frameBytes` each) over a link that
// delays each way by `oneWay` and carries `bytesPerSecond`; the terminal answers each
// request once the frame before it has come through.
struct Link {
    const char* what;
    std::chrono::milliseconds oneWay;
    double bytesPerSecond;
    double leastFramesPerSecond;
    std::chrono::milliseconds longestDelay; // from a frame's sending to its showing
};

TEST(FrameFlow, FramesInFlightFitTheLinksDistanceAndBandwidth) {
    const Link links[] = {
        {"near and fast", 0ms, 1e6, 29, 30ms},
        {"150 ms each way", 150ms, 20000, 20, 250ms},
        {"100 ms each way", 100ms, 12000, 15, 250ms},
        {"2 kB/s", 0ms, 2000, 3, 450ms},
        {"2 kB/s, 50 ms each way", 50ms, 2000, 2.5, 500ms},
    };
    constexpr std::size_t frameBytes = 350;
    for (const Link& link : links) {
        SCOPED_TRACE(link.what);
        FrameFlow flow;
        Clock::time_point now{};
        Clock::time_point lastSent = now - 1s;
        Clock::time_point linkFree = now; // when the link has carried all sent so far
        std::deque<Clock::time_point> replies;
        int framesLate = 0;
        Clock::duration longest{};
        const auto carry = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(frameBytes) / link.bytesPerSecond));
        for (int ms = 0; ms < 20000; ++ms, now += 1ms) {
            int arrived = 0;
            while (!replies.empty() && replies.front() <= now) {
                replies.pop_front();
                ++arrived;
            }
            flow.answered(arrived, now);
            flow.expire(now);
            if (now - lastSent >= 33ms && flow.maySend()) {
                const Clock::time_point shown = std::max(now + link.oneWay, linkFree) + carry;
                linkFree = shown;
                flow.sent(frameBytes, now);
                replies.push_back(shown + link.oneWay);
                lastSent = now;
                if (ms >= 10000) {
                    ++framesLate;
                    longest = std::max(longest, shown - now);
                }
            }
        }
        EXPECT_GE(framesLate / 10.0, link.leastFramesPerSecond) << "frames per second";
        EXPECT_LE(longest, link.longestDelay);
    }
}

} // namespace
