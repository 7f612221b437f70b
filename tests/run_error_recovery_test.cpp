// The report after an arithmetic error of a run, driven in process by a queue of keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "control/program.hpp"
#include "control/run_error_recovery.hpp"
#include "control/run_loop.hpp"
#include "core/wrap_angle.hpp"
#include "support/key_queue_host.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

using testing_support::ch;

constexpr int vga = 3; // mode 12, 30 rows
constexpr int ega = 2; // mode 9, 25 rows

struct Recovery {
    explicit Recovery(int adapterCode = vga) {
        // A few reads that find no key before each key; the text grid at every other read.
        host.emptyReadsBeforeEachKey = 3;
        host.onRead = [this](const console::Screen& screen) {
            screens.push_back(testing_support::textRows(screen));
        };
        tools::applyAdapter(console, adapterCode, program.geometry);
        program.video.adapter = static_cast<float>(adapterCode);
        program.video.xScale = 1;
    }
    // Fills every cell with '#', standing for the screen the error froze.
    void fillScreen() {
        for (int r = 1; r <= console.screen().rows(); ++r) {
            console.locate(r, 1);
            console.print(std::string(80, '#'));
        }
    }
    testing_support::KeyQueueHost host;
    console::Console console{host, console::Adapter::vga};
    control::Program program{console};
    std::vector<std::vector<std::string>> screens;
};

const std::string prompt = "--  Press 'E' to END  --  any other key to restart  --";

// The report overwrites row 3 from column 1 and the bottom row from column 13; every
// other cell of the frozen screen stays as it was.
TEST(RunErrorRecovery, ReportsOverTheFrozenScreenWithoutClearingIt) {
    struct Case {
        int adapter;
        int errorNumber;
        std::string report;
        int bottomRow;
    };
    const Case cases[] = {
        {vga, 6, "--  Overflow !!!  --  Select different values.", 30},
        {ega, 6, "--  Overflow !!!  --  Select different values.", 25},
        {vga, 11, "Unrecoverable error = 11   --  Select different values.", 30},
        {ega, 5, "Unrecoverable error = 5   --  Select different values.", 25},
        {vga, 62, "Unrecoverable error = 62   --  Select different values.", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        Recovery r(c.adapter);
        r.fillScreen();
        r.host.keys.push_back(ch('E'));
        EXPECT_THROW(control::recoverFromError(r.program, c.errorNumber), base::ProgramEnd);

        std::vector<std::string> expected(c.bottomRow, std::string(80, '#'));
        expected[2].replace(0, c.report.size(), c.report);
        expected[c.bottomRow - 1].replace(12, prompt.size(), prompt);
        ASSERT_EQ(1u, r.screens.size());
        EXPECT_EQ(expected, r.screens[0]);
    }
}

TEST(RunErrorRecovery, EndsTheProgramOnEInEitherCase) {
    for (const console::Key key : {ch('E'), ch('e')}) {
        Recovery r;
        r.host.keys.push_back(key);
        r.host.keys.push_back(ch('\r')); // must never be read
        try {
            control::recoverFromError(r.program, 6);
            ADD_FAILURE() << key.code() << " did not end the program";
        } catch (const base::ProgramEnd& end) {
            EXPECT_EQ(0, end.status()) << key.code();
        }
        EXPECT_EQ(1u, r.host.keys.size()) << key.code();
    }
}

// Any other key, with or without a character code, opens the parameter entry; Enter at
// its five questions returns with the values that led to the error.
TEST(RunErrorRecovery, AnyOtherKeyLeadsToParameterEntryWithTheValuesInForce) {
    const console::Key keys[] = {ch('x'),
                                 ch('N'),
                                 ch('\r'),
                                 ch(' '),
                                 ch('\x1b'),
                                 ch('3'),
                                 console::Key::extended(59),          // F1
                                 console::Key::extended(18),          // the scan code of the E key
                                 console::Key::extended('E')};        // scan code 69, the code of E
    for (const auto& key : keys) {
        Recovery r(ega);
        r.program.parameters.initialVelocity = 99999999.0f;
        r.program.parameters.otherInitialVelocity = 99999999.0f;
        r.program.parameters.stepSize = 4;
        r.host.keys.push_back(key);
        for (int i = 0; i < 5; ++i)
            r.host.keys.push_back(ch('\r'));
        EXPECT_NO_THROW(control::recoverFromError(r.program, 6)) << testing::PrintToString(key);
        EXPECT_EQ(6u, r.screens.size());
        // The dialogue cleared the report away before its first question.
        const auto& firstQuestion = r.screens.at(1);
        EXPECT_EQ(std::string(80, ' '), firstQuestion[0]);
        EXPECT_EQ(std::string::npos, firstQuestion[2].find("Overflow"));
        EXPECT_EQ("origin", firstQuestion[2].substr(37, 6));
        EXPECT_EQ(99999999.0f, r.program.parameters.initialVelocity);
        EXPECT_EQ(99999999.0f, r.program.parameters.otherInitialVelocity);
        EXPECT_EQ(4.0f, r.program.parameters.stepSize);
    }
}

// The handler catches nothing: an error of its own work goes on to whoever called it,
// which ends the program. A horizontal scale of 0 makes the parameter screen's window a
// division by zero.
TEST(RunErrorRecovery, LetsAnErrorRaisedWhileActivePassToTheCaller) {
    Recovery r;
    r.program.video.xScale = 0;
    r.host.keys.assign({ch('x'), ch('\r')});
    try {
        control::recoverFromError(r.program, 11);
        ADD_FAILURE() << "returned";
    } catch (const base::NumberedError& e) {
        EXPECT_EQ(base::error::divisionByZero, e.number());
    }
    EXPECT_EQ(1u, r.host.keys.size()) << "the parameter screen asked a question";
}

// Whatever the parameter screen accepts (eight characters at most) either runs or stops
// at an arithmetic error that the recovery reports: an overflow (6) or a division by
// zero (11). It never hangs and never leaves an angle outside [0, twoPi].
TEST(RunErrorRecovery, ExtremeAnswersRunOrRaiseAnArithmeticError) {
    struct Case {
        float lengthRatio, massRatio, velocity, otherVelocity, stepSize;
    };
    const float big = 99999999.0f, tiny = 0.0000001f;
    const Case cases[] = {
        {2, 0.5f, big, big, 0.02f},
        {2, 0.5f, -big, big, 0.02f},
        {2, 0.5f, 7, 7.01f, big},
        {2, 0.5f, 7, 7.01f, tiny},
        {2, 0.5f, 0, 0, big},
        {big, 0.5f, 7, 7.01f, 0.02f},
        {tiny, 0.5f, 7, 7.01f, 0.02f},
        {2, big, 7, 7.01f, 0.02f},
        {2, tiny, 7, 7.01f, 0.02f},
        {big, big, big, -big, big},
        {tiny, tiny, tiny, -tiny, tiny},
        {tiny, tiny, big, big, big},
        {big, tiny, big, 0, tiny},
        {tiny, big, -big, big, 1234.567f},
        {2, 0.5f, 12345678, 1234567, 0.5f},
        {2, 0.5f, 7, 7.01f, 9999999},
    };
    for (int adapter : {vga, ega}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.lengthRatio << " " << c.massRatio << " " << c.velocity << " "
                         << c.otherVelocity << " " << c.stepSize);
            Recovery r(adapter);
            r.program.video.xScale = 2.7f;
            core::PendulumParameters& p = r.program.parameters;
            p.length2 = c.lengthRatio;
            p.mass2 = c.massRatio;
            p.initialVelocity = c.velocity;
            p.otherInitialVelocity = c.otherVelocity;
            p.stepSize = c.stepSize;
            r.host.keys.assign(2000, testing_support::noKey);
            try {
                control::startRun(r.program);
                for (int pass = 0; pass < 2000; ++pass) {
                    control::runPass(r.program);
                    for (const auto* t : {&r.program.trajectory1, &r.program.trajectory2}) {
                        ASSERT_TRUE(t->theta1 >= 0 && t->theta1 <= core::twoPi) << t->theta1;
                        ASSERT_TRUE(t->theta2 >= 0 && t->theta2 <= core::twoPi) << t->theta2;
                    }
                }
            } catch (const base::NumberedError& e) {
                EXPECT_TRUE(e.number() == base::error::overflow ||
                            e.number() == base::error::divisionByZero)
                    << e.number();
            }
        }
    }
}

} // namespace
