// The run loop in-process: a pass integrates, draws, reads one key, acts on it and idles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/keys.hpp"
#include "control/parameter_entry.hpp"
#include "control/run_error_recovery.hpp"
#include "control/run_loop.hpp"
#include "core/pendulum.hpp"
#include "support/key_queue_host.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

// Fixture holding a run already started on adapter 3 with a horizontal factor of 2.7. Each test
// feeds keys to the host and calls runPass itself, so it decides how many passes happen and can
// inspect the program between them.
class RunLoop : public testing::Test {
  protected:
    // The order matters: the adapter fills program.geometry and the video settings give the scale,
    // and both must be in place before startRun draws with them.
    RunLoop() {
        tools::applyAdapter(console, 3, program.geometry);
        program.video = {3, 2.7f};
        startRun(program);
    }

    // One pass for every key, noKey being a pass without a key.
    void passes(const std::vector<console::Key>& keys) {
        // Each key is queued just before its own pass, so a key that opens a modal screen would
        // find the queue empty at its second read. Tests of P, T, H and N therefore fill host.keys
        // themselves.
        for (const auto& key : keys) {
            host.keys.push_back(key);
            runPass(program);
        }
    }
    std::string screenRow(int row) const { return console.screen().textRow(row); }
    // From now on the text of `row` is kept in rowsSeen at every read that takes a key.
    void watchRow(int row) {
        // The hook runs while the key about to be taken is still in the queue, so the last key is
        // recorded too: three queued keys give three rows. Setting it replaces an earlier hook but
        // keeps the rows already in rowsSeen.
        host.onRead = [this, row](const console::Screen& screen) {
            if (!host.keys.empty()) rowsSeen.push_back(screen.textRow(row));
        };
    }

    // Declaration order is construction order: console is built on host and program on console, so
    // these three must stay in this sequence.
    testing_support::KeyQueueHost host;
    console::Console console{host, console::Adapter::vga};
    control::Program program{console};
    std::vector<std::string> rowsSeen;
};

using control::runPass;
using control::startRun;

bool sameState(const core::PendulumState& a, const core::PendulumState& b) {
    // Exact comparison without a tolerance: the expected states come from the same core functions
    // with the same singles, so any difference means another step or another step size.
    return a.theta1 == b.theta1 && a.omega1 == b.omega1 && a.theta2 == b.theta2 &&
           a.omega2 == b.omega2;
}

using testing_support::ch;
using testing_support::noKey;

// Keys without a character code. As characters, 59 would be ';' and 72 would be 'H', so taking the
// scan code of the arrow for a character would open the help screen.
const console::Key f1 = console::Key::extended(59);
const console::Key up = console::Key::extended(72);

struct SpeedCase {
    const char* name;
    // One pass is run for each of these keys, in order.
    std::vector<console::Key> keys;
    // The delay expected after the last key. Each '-' adds 3 and '+' takes 3 away, stopping at 0:
    // three times '-' and one '+' give 9 - 3 = 6.
    float delay;
};

TEST_F(RunLoop, SpeedKeysSetTheDelayAndTheIdleOfEachPass) {
    const SpeedCase cases[] = {
        {"slow down three times, speed up once", {ch('-'), ch('-'), ch('-'), ch('+')}, 6},
        {"speed up at full speed stays at full speed", {ch('+'), ch('+')}, 0},
        {"lower-case r resets", {ch('-'), ch('-'), ch('r')}, 0},
        {"upper-case R resets", {ch('-'), ch('R')}, 0},
        {"function key, arrow and equals do nothing", {ch('-'), f1, up, ch('=')}, 3},
        {"printer keys do nothing", {ch('-'), ch('@'), ch('&')}, 3},
        {"keys without a character code whose scan codes are command characters do nothing",
         {ch('-'), console::Key::extended('+'), console::Key::extended('R'), console::Key::extended('E')}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again sets the delay back to 0, and clearing the idles makes their number
        // comparable with the keys of this case alone.
        startRun(program);
        host.idles.clear();
        passes(c.keys);
        EXPECT_EQ(program.controls.delay, c.delay);
        // A delay of 6 gives an idle count of 2400, a delay of 3 gives 1200.
        const auto idle = static_cast<std::int32_t>(c.delay * 400);
        EXPECT_EQ(program.controls.idleCount, idle);
        // One idle is recorded per pass, even when the delay is 0.
        ASSERT_EQ(host.idles.size(), c.keys.size());
        // The last idle already has the delay set by the last key, which shows that a pass acts on
        // its key before it idles.
        EXPECT_EQ(host.idles.back(), idle);
    }
}

TEST_F(RunLoop, KeysWithoutACommandOnlyAdvanceTheRun) {
    const float stepSize = program.parameters.stepSize;
    passes({noKey, ch('x'), ch('='), f1, up, ch('@'), ch('&'), ch('\r')});
    EXPECT_EQ(program.controls.stepCount, 8);
    EXPECT_EQ(program.parameters.stepSize, stepSize);
    EXPECT_EQ(program.controls.delay, 0);
}

TEST_F(RunLoop, StepSizeKeysResetTheCountAndTheNextStepUsesTheNewSize) {
    struct Case {
        console::Key key;
        float factor;
    };
    for (const auto& c : {Case{ch('2'), 2.0f}, Case{ch('5'), 0.5f}}) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        startRun(program);
        const float before = program.parameters.stepSize;
        // The key is read after the integration of its pass, so the third pass counts to 3 and the
        // key then sets the count to 0.
        passes({noKey, noKey, c.key});
        EXPECT_EQ(program.controls.stepCount, 0);
        const float stepSize = before * c.factor;
        EXPECT_EQ(program.parameters.stepSize, stepSize);
        // Both fractions are divided as doubles and then rounded to single. They must follow the
        // new step size at once, since the next integration uses them.
        EXPECT_EQ(program.controls.halfStep, static_cast<float>(double{stepSize} / 2));
        EXPECT_EQ(program.controls.sixthStep, static_cast<float>(double{stepSize} / 6));

        // Copied before the next pass and advanced by hand with the new sizes, to be compared with
        // what that pass makes of the real trajectory.
        core::PendulumState expected = program.trajectory1;
        core::advanceTrajectory(expected, program.coefficients, stepSize, program.controls.halfStep,
                                program.controls.sixthStep);
        passes({noKey});
        EXPECT_TRUE(sameState(program.trajectory1, expected));
        EXPECT_EQ(program.controls.stepCount, 1);
        // Put back so that the case of '5' begins with the size the case of '2' began with, not
        // with its double.
        program.parameters.stepSize = before;
    }
}

TEST_F(RunLoop, DoublingThenHalvingGivesBackTheStepSizeBitForBit) {
    const float before = program.parameters.stepSize;
    // Doubling and halving change only the binary exponent at these sizes, so nothing is rounded
    // on the way up or back down.
    passes({ch('2'), ch('2'), ch('5'), ch('5')});
    EXPECT_EQ(program.parameters.stepSize, before);
}

TEST_F(RunLoop, HalvingThatWouldGiveZeroLeavesTheStepSizeAsItIs) {
    // Halving is exact down to the smallest subnormal single, whose half rounds to 0.
    const float smallest = std::numeric_limits<float>::denorm_min();
    // From .02 about 143 halvings reach the smallest subnormal, so 200 keys get there and the
    // remaining ones are already refused.
    passes(std::vector<console::Key>(200, ch('5')));
    EXPECT_EQ(program.parameters.stepSize, smallest);
    // Half of the smallest single is representable as a double but rounds to 0 as a single, so
    // halfStep is 0 here although the step size is not.
    EXPECT_EQ(program.controls.halfStep, static_cast<float>(double{smallest} / 2));
    const std::string field = screenRow(1).substr(66, 13);
    const std::int32_t count = program.controls.stepCount;
    passes({ch('5')});
    EXPECT_EQ(program.parameters.stepSize, smallest);
    // A refused '5' leaves the count running, whereas an accepted one would have reset it to 0.
    EXPECT_EQ(program.controls.stepCount, count + 1) << "the key did nothing";
    EXPECT_EQ(screenRow(1).substr(66, 13), field);
    passes({ch('2')});
    EXPECT_EQ(program.parameters.stepSize, 2 * smallest);
}

TEST_F(RunLoop, StepSizeFieldShowsTheNewValue) {
    passes({ch('2')});
    // The field is columns 67 to 79. Comparing its trailing blanks as well catches digits left
    // over from a longer number.
    EXPECT_EQ(screenRow(1).substr(66, 13), " .04         ");
    passes({ch('5'), ch('5')});
    EXPECT_EQ(screenRow(1).substr(66, 13), " .01         ");
}

TEST_F(RunLoop, ClearKeepsTheStateAndTheCount) {
    passes({noKey, noKey, noKey, ch('-')});
    const core::PendulumState state = program.trajectory1;
    passes({ch('c')});
    // The pass of C advanced the pendulum once more before its key was read.
    core::PendulumState expected = state;
    core::advanceTrajectory(expected, program.coefficients, program.parameters.stepSize,
                            program.controls.halfStep, program.controls.sixthStep);
    EXPECT_TRUE(sameState(program.trajectory1, expected));
    // Four passes before the key and the pass of C itself; the delay of 3 below comes from the '-'
    // among those four.
    EXPECT_EQ(program.controls.stepCount, 5);
    EXPECT_EQ(program.controls.delay, 3);
    EXPECT_EQ(program.animation.traceCounter, 0);
}

TEST_F(RunLoop, EndKeyEndsTheProgramNormally) {
    for (const console::Key key : {ch('E'), ch('e')}) {
        host.keys = {key};
        try {
            runPass(program);
            ADD_FAILURE() << testing::PrintToString(key) << " did not end the program";
        } catch (const base::ProgramEnd& end) {
            EXPECT_EQ(end.status(), 0);
        }
    }
}

TEST_F(RunLoop, KeyThatEndsAModalScreenIsNotActedOn) {
    for (const console::Key opener : {ch('P'), ch('p'), ch('T'), ch('t'), ch('H'), ch('h')}) {
        for (const console::Key closer : {ch('E'), ch('N'), ch('-'), f1}) {
            SCOPED_TRACE(testing::PrintToString(opener) + " closed by " + testing::PrintToString(closer));
            startRun(program);
            // Both keys belong to a single pass: the opener is its command and the closer only
            // ends the wait. Acting on the closer would end the program for E, start a new run for
            // N, or set the delay to 3 for '-'.
            host.keys = {opener, closer};
            EXPECT_EQ(runPass(program), control::PassOutcome::Continue);
            EXPECT_TRUE(host.keys.empty());
            EXPECT_EQ(host.lastKey, closer);
            EXPECT_EQ(program.controls.delay, 0);
            passes({noKey});
            // One integration for the pass with the modal screen and one for the pass after it;
            // the wait itself adds none.
            EXPECT_EQ(program.controls.stepCount, 2);
        }
    }
}

TEST_F(RunLoop, PauseShowsTheCountAndRestoresTheStatusLine) {
    passes({noKey, noKey});
    watchRow(30);
    // The first pass takes P and the x that ends the wait; noKey is left for the second pass,
    // whose read sees the restored line.
    host.keys = {ch('P'), ch('x'), noKey};
    runPass(program);
    runPass(program);
    // Seen at the read of the pass with P, at the wait, and at the next pass's read.
    ASSERT_EQ(rowsSeen.size(), 3u);
    const std::string statusLine =
        std::string(23, ' ') + "--  Press 'H' for Help Menu  --" + std::string(26, ' ');
    EXPECT_EQ(rowsSeen[0], statusLine);
    // Two earlier passes and the one that read P, which integrated before its key was read.
    EXPECT_EQ(rowsSeen[1], std::string(12, ' ') +
                                    "--  3 integrations  --  Press any key to continue  --" +
                                    std::string(15, ' '));
    EXPECT_EQ(rowsSeen[2], statusLine);
}

TEST_F(RunLoop, PauseRestoreBlanksAllThatThePauseLineCovered) {
    const std::string statusLine =
        std::string(23, ' ') + "--  Press 'H' for Help Menu  --" + std::string(26, ' ');
    // Counts of one to ten digits: from seven digits on the pause line reaches past the 16
    // blanks after the restored prompt.
    for (const std::int32_t count : {7, 999999, 1000000, 1234567890, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        // One less than the wanted count, because the pass of P adds one. The subtraction is
        // unsigned because the smallest count minus 1 would overflow a signed integer; here it
        // wraps to 2147483647.
        program.controls.stepCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) - 1u);
        rowsSeen.clear();
        watchRow(30);
        host.keys = {ch('P'), ch('x'), noKey};
        runPass(program);
        runPass(program);
        ASSERT_EQ(rowsSeen.size(), 3u);
        EXPECT_NE(rowsSeen[1].find(std::to_string(count) + " integrations"), std::string::npos)
            << rowsSeen[1];
        // The restored prompt ends in column 54 and its 16 blanks in column 70. The pause line
        // ends in column 70 with six digits but in column 71 with seven, so 1000000 is the first
        // count that would leave a character behind.
        EXPECT_EQ(rowsSeen[2], statusLine);
    }
}

TEST_F(RunLoop, StepCountWrapsPastTheLargestValueWithoutAnError) {
    program.controls.stepCount = 2147483647;
    passes({noKey});
    EXPECT_EQ(program.controls.stepCount, -2147483647 - 1);
    watchRow(30);
    host.keys = {ch('P'), ch('x')};
    runPass(program);
    ASSERT_EQ(rowsSeen.size(), 2u);
    // The pass of P has stepped on from -2147483648, and the minus sign takes the place of the
    // second blank before the number.
    EXPECT_EQ(rowsSeen[1].substr(12, 27), "-- -2147483647 integrations") << "one more pass, and its sign";
}

TEST_F(RunLoop, NewParametersStartANewRunWithoutIdling) {
    passes({ch('-'), ch('-'), noKey, noKey});
    host.idles.clear();
    // The first key opens the parameter entry, and Enter at its five questions keeps the values in
    // force.
    host.keys = {ch('n'), ch('\r'), ch('\r'), ch('\r'), ch('\r'), ch('\r')};
    EXPECT_EQ(runPass(program), control::PassOutcome::NewRun);
    // The delay is 6 at this point, so an idle here would hold up the new run; the caller is told
    // of it by the outcome and calls startRun itself.
    EXPECT_TRUE(host.idles.empty());
    startRun(program);
    EXPECT_EQ(program.controls.delay, 0);
    EXPECT_EQ(program.controls.stepCount, 0);
    EXPECT_TRUE(sameState(program.trajectory1, core::resetTrajectory(7.0f)));
    EXPECT_TRUE(sameState(program.trajectory2, core::resetTrajectory(7.01f)));
}

TEST_F(RunLoop, EnergyCheckOfARunStartedAtRestReachesTheErrorHandler) {
    // With no initial velocity the start energy is 0, and the check opened by T divides by it.
    program.parameters.initialVelocity = 0;
    startRun(program);
    host.keys = {ch('T')};
    try {
        runPass(program);
        FAIL() << "the division by a start energy of 0 went unnoticed";
    } catch (const base::NumberedError& error) {
        EXPECT_EQ(error.number(), base::error::divisionByZero);
        // Queued only now, because the failing pass has used up T; this key answers the prompt of
        // the recovery.
        host.keys = {ch('E')};
        EXPECT_THROW(control::handleRunError(program, error.number(), control::recoverFromError),
                     base::ProgramEnd);
        EXPECT_EQ(screenRow(3).substr(0, 55),
                  "Unrecoverable error = 11   --  Select different values.");
    }
}

TEST_F(RunLoop, SecondErrorWhileHandlingOneEndsTheProgram) {
    // Stands in for a handler whose own work fails, with a number other than that of the first
    // error, so that the message shows which is which.
    const control::ErrorHandler failingHandler = [](control::Program&, int) {
        throw base::NumberedError(base::error::overflow);
    };
    try {
        control::handleRunError(program, base::error::divisionByZero, failingHandler);
        FAIL() << "the program did not end";
    } catch (const base::ProgramEnd& end) {
        EXPECT_EQ(end.status(), 1);
        const std::string report =
            "Unrecoverable error 6 (" + base::errorDescription(6) + ") while handling error 11";
        EXPECT_EQ(end.message(), report);
        // Also on the screen, on the line below the cursor (the bottom row, scrolled).
        EXPECT_EQ(screenRow(30).substr(0, report.size()), report);
    }
}

// The real handler's own work failing: a factor so small that the parameter screen's
// window is wider than the singles reach (the set-up never keeps one) overflows there,
// while the report of the first overflow stands on the screen.
TEST_F(RunLoop, AnOverflowOfTheRecoverysParameterScreenEndsTheProgram) {
    // Set after the fixture has started its run with 2.7, so only the parameter screen meets this
    // factor: 400 / 1e-38 is about 4e40, beyond the largest single of about 3.4e38.
    program.video.xScale = 1e-38f;
    host.keys = {ch('x')};
    watchRow(3);
    try {
        control::handleRunError(program, base::error::overflow, control::recoverFromError);
        FAIL() << "the program did not end";
    } catch (const base::ProgramEnd& end) {
        EXPECT_EQ(end.status(), 1);
        EXPECT_EQ(end.message(),
                  "Unrecoverable error 6 (" + base::errorDescription(6) + ") while handling error 6");
        ASSERT_EQ(rowsSeen.size(), 1u) << "one key, the one that chose a restart";
        EXPECT_EQ(rowsSeen[0].substr(0, 46), "--  Overflow !!!  --  Select different values.");
        EXPECT_EQ(screenRow(2).substr(0, end.message().size()), end.message())
            << "the report on the line below the cursor of the cleared screen";
    }
}

// The set-up keeps a stored factor only when drawsWith accepts it: it must say yes exactly
// when the first run and the parameter screen can both set their windows with it.
TEST(DrawsWith, AcceptsAFactorExactlyWhenTheFirstRunAndTheParameterScreenDrawWithIt) {
    // The factor, about 1.18e-36, at which 400 divided by it reaches the largest single. Its two
    // neighbouring singles are among the cases, so a limit that is off by one rounding shows up.
    const float dialogueLimit = 400.0f / std::numeric_limits<float>::max();
    const float factors[] = {2.7f, -2.7f, 0.05f, 1e-30f, 1e-37f, 1e-38f, -1e-38f, 1e-45f,
                             std::nextafter(dialogueLimit, 0.0f), dialogueLimit,
                             std::nextafter(dialogueLimit, 1.0f), -dialogueLimit};
    for (const float factor : factors) {
        SCOPED_TRACE(factor);
        // Everything is built anew for each factor, so a set-up broken off by an overflow leaves
        // nothing to the next one.
        testing_support::KeyQueueHost host;
        console::Console console{host, console::Adapter::vga};
        control::Program program{console};
        tools::applyAdapter(console, 3, program.geometry);
        program.video = {3, factor};
        bool draws = true;
        try {
            startRun(program);
            // Five Enters let the parameter screen run to its end, so that only an overflow can
            // make draws false.
            host.keys.assign(5, console::key::enter);
            control::enterParameters(program);
        } catch (const base::NumberedError& e) {
            EXPECT_EQ(e.number(), base::error::overflow);
            draws = false;
        }
        EXPECT_EQ(control::drawsWith(factor), draws);
    }
}

} // namespace
