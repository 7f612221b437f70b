// When the terminal host's passes go: one per sixtieth of a second on a steady grid while
// the screen changes, at the pace of the work when that is slower, and a still screen
// looked at ten times a second once it has been still for half a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "hosts/terminal/pass_pace.hpp"

namespace {

using pendulum::hosts::terminal::PassPace;
using Clock = PassPace::Clock;
using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds sixtieth{16'666'666};
const Clock::time_point start = Clock::time_point{} + 1000s;

// The times of `count` passes of a screen that changes every pass, each pass taking
// `work` before the next one asks to go; the clock jumps over each wait.
std::vector<Clock::time_point> changingPasses(PassPace& pace, Clock::time_point& now, Clock::duration work,
                                              int count) {
    std::vector<Clock::time_point> times;
    for (int i = 0; i < count; ++i) {
        now = std::max(now, pace.changedDue(now));
        pace.changedPassWent(now);
        times.push_back(now);
        now += work;
    }
    return times;
}

std::vector<Clock::duration> gaps(const std::vector<Clock::time_point>& times) {
    std::vector<Clock::duration> between;
    for (std::size_t i = 1; i < times.size(); ++i) between.push_back(times[i] - times[i - 1]);
    return between;
}

TEST(PassPace, AChangingScreenGetsOnePassPerSixtiethOrOnePerPassWhenThePassesAreSlower) {
    struct Case {
        Clock::duration work;
        Clock::duration gap;
    };
    const Case cases[] = {
        {0ms, 16'666'666ns},
        {1ms, 16'666'666ns},
        {16ms, 16'666'666ns},
        {20ms, 20ms},
        {50ms, 50ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.work).count());
        PassPace pace(sixtieth);
        Clock::time_point now = start;
        const std::vector<Clock::time_point> times = changingPasses(pace, now, c.work, 120);
        EXPECT_EQ(times.front(), start); // the first pass waits for nothing
        // Past the first few, while a slow grid catches up, every gap is the same.
        const std::vector<Clock::duration> between = gaps(times);
        for (std::size_t i = 10; i < between.size(); ++i) ASSERT_EQ(between[i], c.gap) << "gap " << i;
    }
}

TEST(PassPace, ShortPassesStayOnTheGridAndALatePassStartsItAgain) {
    PassPace pace(sixtieth);
    Clock::time_point now = start;
    changingPasses(pace, now, 1ms, 3); // passes at start, +1/60, +2/60
    // The next pass is a little late (less than a period): it goes at once, the grid stays.
    now = start + 3 * sixtieth + 5ms;
    std::vector<Clock::time_point> times = changingPasses(pace, now, 1ms, 2);
    EXPECT_EQ(times[0], start + 3 * sixtieth + 5ms);
    EXPECT_EQ(times[1], start + 4 * sixtieth);
    // One comes half a second late: the grid starts again from it.
    now = start + 500ms;
    times = changingPasses(pace, now, 1ms, 3);
    EXPECT_EQ(times[0], start + 500ms);
    EXPECT_EQ(times[1], start + 500ms + sixtieth);
    EXPECT_EQ(times[2], start + 500ms + 2 * sixtieth);
}

TEST(PassPace, AStillScreenIsLookedAtEverySixtiethThenTenTimesASecond) {
    PassPace pace(sixtieth);
    Clock::time_point now = start;
    changingPasses(pace, now, 1ms, 1); // the screen changed at `start`, then stays still
    std::vector<Clock::time_point> wakes;
    while (now < start + 2s) {
        now = pace.stillDue(now); // no key comes: each wait runs to its end
        pace.stillPassWent();
        wakes.push_back(now);
    }
    EXPECT_EQ(wakes[0], start + sixtieth);
    EXPECT_EQ(wakes[1], start + 2 * sixtieth);
    EXPECT_EQ(wakes[29], start + 30 * sixtieth); // still a sixtieth apart just before 0.5 s
    const std::vector<Clock::duration> between = gaps(wakes);
    for (std::size_t i = 0; i < 29; ++i) EXPECT_EQ(between[i], 16'666'666ns) << "gap " << i;
    // From 0.55 s on, a tenth of a second apart.
    for (std::size_t i = 0; i < between.size(); ++i) {
        if (wakes[i] > start + 550ms) {
            EXPECT_EQ(between[i], 100ms) << "gap " << i;
        }
    }
    EXPECT_EQ(wakes.back(), start + 32 * sixtieth + 1500ms);
}

TEST(PassPace, AStillWaitEndedEarlyByAKeyKeepsTheNextWakeOnTimeAndALateOneStartsAfresh) {
    PassPace pace(sixtieth);
    Clock::time_point now = start;
    changingPasses(pace, now, 1ms, 1);
    EXPECT_EQ(pace.stillDue(now), start + sixtieth);
    now = start + 5ms; // a key ends the wait early
    pace.stillPassWent();
    EXPECT_EQ(pace.stillDue(now), start + 2 * sixtieth);
    // A still pass that comes late (the key took a while) waits a whole step from its own
    // time, instead of catching up with passes at once.
    pace.stillPassWent();
    now = start + 300ms;
    EXPECT_EQ(pace.stillDue(now), start + 300ms + sixtieth);
    pace.stillPassWent();
    now = start + 2s;
    EXPECT_EQ(pace.stillDue(now), start + 2100ms);
}

} // namespace
