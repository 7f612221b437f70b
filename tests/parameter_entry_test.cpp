// The parameter screen, driven in process by a queue of keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "control/program.hpp"
#include "control/parameter_entry.hpp"
#include "support/key_queue_host.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;

namespace {

// What the screen showed when a key was asked for.
struct Snapshot {
    std::vector<std::string> rows; // rows[0] is row 1, code page 437
    int cursorRow;
    int cursorColumn;
    std::vector<std::uint8_t> pixels;
    const std::string& row(int r) const { return rows.at(r - 1); }
};

std::string rightTrimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

const std::string filler8(8, '\xB0');

constexpr int vga = 3; // mode 12, 30 rows
constexpr int ega = 2; // mode 9, 25 rows

struct Dialogue {
    explicit Dialogue(int adapterCode = vga, float xScale = 1) {
        // The screen at every read.
        host.onRead = [this](const console::Screen& screen) {
            snapshots.push_back({testing_support::textRows(screen), screen.cursorRow(),
                                 screen.cursorColumn(), screen.pixels()});
        };
        tools::applyAdapter(console, adapterCode, program.geometry);
        program.video.adapter = static_cast<float>(adapterCode);
        program.video.xScale = xScale;
    }
    void type(const std::string& text) {
        for (auto& k : testing_support::typed(text))
            host.keys.push_back(k);
    }
    // Runs the dialogue; true when it returned by itself, before the keys ran out.
    bool run() {
        try {
            control::enterParameters(program);
        } catch (const base::ProgramEnd&) {
            return false;
        }
        return true;
    }

    testing_support::KeyQueueHost host;
    console::Console console{host, console::Adapter::vga};
    control::Program program{console};
    std::vector<Snapshot> snapshots;
};

void expectSameBits(float expected, float actual, const char* what) {
    EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(float)))
        << what << ": expected " << expected << ", got " << actual;
}

void expectParameters(const core::PendulumParameters& expected,
                      const core::PendulumParameters& actual) {
    expectSameBits(expected.length1, actual.length1, "length1");
    expectSameBits(expected.length2, actual.length2, "length2");
    expectSameBits(expected.mass1, actual.mass1, "mass1");
    expectSameBits(expected.mass2, actual.mass2, "mass2");
    expectSameBits(expected.initialVelocity, actual.initialVelocity, "initialVelocity");
    expectSameBits(expected.otherInitialVelocity, actual.otherInitialVelocity,
                   "otherInitialVelocity");
    expectSameBits(expected.stepSize, actual.stepSize, "stepSize");
}

core::PendulumParameters changed(float length2, float mass2, float v1, float v2, float step) {
    core::PendulumParameters p;
    p.length2 = length2;
    p.mass2 = mass2;
    p.initialVelocity = v1;
    p.otherInitialVelocity = v2;
    p.stepSize = step;
    return p;
}

TEST(ParameterEntry, EnterAtEveryQuestionKeepsEveryParameterAndReturnsAtOnce) {
    const core::PendulumParameters starts[] = {
        core::PendulumParameters{},
        changed(3, 0.25f, -3, -2.99f, 0.01f),
        changed(99999999, 0.0000001f, 0, 0, 99999999),
        changed(0.0000001f, 99999999, 12345678, -1234567, 0.0000001f),
    };
    for (int adapter : {vga, ega}) {
        for (const auto& start : starts) {
            Dialogue d(adapter);
            d.program.parameters = start;
            d.type("\r\r\r\r\r");
            ASSERT_TRUE(d.run()) << "the dialogue asked for more than five answers";
            expectParameters(start, d.program.parameters);
        }
    }
}

TEST(ParameterEntry, StoresTheAcceptedAnswers) {
    struct Case {
        std::string keys;
        core::PendulumParameters expected;
    };
    const float spacing = 7.01f - 7.0f; // the start values' spacing, in single precision
    const Case cases[] = {
        {"3\r\r\r\r\r", changed(3, 0.5f, 7, 7.01f, 0.02f)},
        {"\r.25\r\r\r\r", changed(2, 0.25f, 7, 7.01f, 0.02f)},
        {"\r\r5\r\r\r", changed(2, 0.5f, 5, static_cast<float>(5.0 + spacing), 0.02f)},
        {"\r\r-3\r\r\r", changed(2, 0.5f, -3, static_cast<float>(-3.0 + spacing), 0.02f)},
        {"\r\r0\r0\r\r", changed(2, 0.5f, 0, 0, 0.02f)},
        {"\r\r\r-8\r\r", changed(2, 0.5f, 7, -8, 0.02f)},
        {"\r\r\r\r.0000001\r", changed(2, 0.5f, 7, 7.01f, 0.0000001f)},
        {"99999999\r99999999\r99999999\r-9999999\r99999999\r",
         changed(99999999, 99999999, 99999999, -9999999, 99999999)},
        {"1.5\r2.\r-.5\r.\r1\r", changed(1.5f, 2, -0.5f, 0, 1)},
    };
    for (const auto& c : cases) {
        Dialogue d;
        d.type(c.keys);
        ASSERT_TRUE(d.run()) << c.keys;
        SCOPED_TRACE(c.keys);
        expectParameters(c.expected, d.program.parameters);
    }
}

// The hint above each question, and the question with its empty field, as they stand
// when the question's field waits for its first key.
TEST(ParameterEntry, ShowsEachHintAndQuestionWithTheSuggestedValue) {
    struct Case {
        std::string keys; // answers before the question looked at
        std::string hint;
        std::string question;
    };
    const Case cases[] = {
        {"", "Press <ENTER> for length 2 to be 2 times length 1.",
         "Ratio of length 2 to length 1 = "},
        {"\r", "Press <ENTER> for mass 2 to be .5 times mass 1.", "Ratio of mass 2 to mass 1 = "},
        {"\r\r", "Press <ENTER> for the initial velocity to be 7 radians/sec.",
         "Initial velocity of mass 1 = "},
        {"\r\r\r", "Press <ENTER> for the other initial velocity to be 7.01 radians/sec.",
         "Other initial velocity of mass 1 = "},
        {"\r\r5\r", "Press <ENTER> for the other initial velocity to be 5.01 radians/sec.",
         "Other initial velocity of mass 1 = "},
        {"\r\r-3\r", "Press <ENTER> for the other initial velocity to be-2.99 radians/sec.",
         "Other initial velocity of mass 1 = "},
        {"\r\r\r\r", "Press <ENTER> for an integration stepsize = .02", "Integration step size = "},
        {"3\r.25\r", "Press <ENTER> for the initial velocity to be 7 radians/sec.",
         "Initial velocity of mass 1 = "},
    };
    for (int adapter : {vga, ega}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.hint);
            Dialogue d(adapter);
            d.type(c.keys);
            EXPECT_FALSE(d.run());
            const Snapshot& s = d.snapshots.back();
            EXPECT_EQ(c.hint, rightTrimmed(s.row(s.cursorRow - 1)));
            EXPECT_EQ(c.question + filler8, rightTrimmed(s.row(s.cursorRow)));
            EXPECT_EQ(static_cast<int>(c.question.size()) + 1, s.cursorColumn);
        }
    }
}

TEST(ParameterEntry, SuggestsTheValuesOfTheRunInForce) {
    Dialogue d;
    d.program.parameters = changed(3, 0.25f, -3, -2.5f, 0.01f);
    d.type("\r\r\r\r\r");
    ASSERT_TRUE(d.run());
    const std::vector<std::string> hints = {
        "Press <ENTER> for length 2 to be 3 times length 1.",
        "Press <ENTER> for mass 2 to be .25 times mass 1.",
        "Press <ENTER> for the initial velocity to be-3 radians/sec.",
        "Press <ENTER> for the other initial velocity to be-2.5 radians/sec.",
        "Press <ENTER> for an integration stepsize = .01",
    };
    for (std::size_t block = 0; block < hints.size(); ++block) {
        const Snapshot& s = d.snapshots.at(block);
        EXPECT_EQ(hints[block], rightTrimmed(s.row(s.cursorRow - 1)));
    }
}

// A refused answer is asked again on the same row: the question over itself and a fresh
// field, with the same default, and nothing of the answer is kept.
TEST(ParameterEntry, AsksARefusedAnswerAgainOnTheSameRow) {
    struct Case {
        int block; // 1 length ratio, 2 mass ratio, 5 step size
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {1, {"0", "-1", "-", ".", "-.0", "-99999999"}},
        {2, {"0", "-5", "-.0000001"}},
        {5, {"0", "-.02", "-"}},
    };
    const char* questions[] = {
        "", "Ratio of length 2 to length 1 = ", "Ratio of mass 2 to mass 1 = ", "",
        "", "Integration step size = "};
    for (int adapter : {vga, ega}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("block " + std::to_string(c.block));
            Dialogue d(adapter);
            // One key read per key: the screen of read i is the one key i answered.
            for (int b = 1; b < c.block; ++b)
                d.type("\r");
            const std::size_t firstAsk = d.host.keys.size();
            std::vector<std::size_t> asks; // the read at which each attempt starts
            for (const auto& answer : c.refused) {
                asks.push_back(d.host.keys.size());
                d.type(answer + "\r");
            }
            asks.push_back(d.host.keys.size());
            for (int b = c.block; b <= 5; ++b)
                d.type("\r");
            ASSERT_TRUE(d.run());
            expectParameters(core::PendulumParameters{}, d.program.parameters);

            const Snapshot& first = d.snapshots.at(firstAsk);
            const std::string question = questions[c.block];
            for (std::size_t attempt : asks) {
                const Snapshot& s = d.snapshots.at(attempt);
                EXPECT_EQ(first.cursorRow, s.cursorRow);
                EXPECT_EQ(static_cast<int>(question.size()) + 1, s.cursorColumn);
                EXPECT_EQ(question + filler8, rightTrimmed(s.row(s.cursorRow)));
                EXPECT_EQ(first.rows, s.rows) << "the screen moved or kept the rejected answer";
            }
        }
    }
}

TEST(ParameterEntry, TakesAnAcceptableAnswerAfterARefusedOne) {
    Dialogue d;
    d.type("0\r3\r-1\r4\r\r\r0\r.5\r");
    ASSERT_TRUE(d.run());
    expectParameters(changed(3, 4, 7, 7.01f, 0.5f), d.program.parameters);
}

// Labels and first hint as they stand while the first question waits, before any line
// end on the bottom row has scrolled the screen.
TEST(ParameterEntry, PlacesTheLabelsOnTheRowsOfTheMode) {
    struct Case {
        int adapter;
        int labelRows[5];
        int hintRow;
    };
    const Case cases[] = {
        {ega, {3, 6, 8, 11, 15}, 18},
        {vga, {4, 7, 10, 13, 18}, 22},
    };
    const std::string labels[] = {"origin", "length 1", "mass 1", "length 2", "mass 2"};
    const int columns[] = {38, 32, 33, 32, 33};
    for (const auto& c : cases) {
        Dialogue d(c.adapter);
        EXPECT_FALSE(d.run());
        const Snapshot& s = d.snapshots.at(0);
        std::vector<std::string> expected(s.rows.size(), std::string(80, ' '));
        for (int i = 0; i < 5; ++i)
            expected[c.labelRows[i] - 1].replace(columns[i] - 1, labels[i].size(), labels[i]);
        const std::string hint = "Press <ENTER> for length 2 to be 2 times length 1.";
        const std::string question = "Ratio of length 2 to length 1 = " + filler8;
        expected[c.hintRow - 1].replace(0, hint.size(), hint);
        expected[c.hintRow].replace(0, question.size(), question);
        EXPECT_EQ(expected, s.rows);
        EXPECT_EQ(c.hintRow + 1, s.cursorRow);
    }
}

// Line ends on the bottom row scroll the screen, so the later questions are all asked on
// the bottom row; "mass 2" shows how far the screen has scrolled.
TEST(ParameterEntry, ScrollsTheLaterQuestionsOntoTheBottomRow) {
    struct Case {
        int adapter;
        int questionRows[5];
        int scrolled[5];
    };
    const Case cases[] = {
        {ega, {19, 22, 25, 25, 25}, {0, 0, 0, 3, 6}},
        {vga, {23, 26, 29, 30, 30}, {0, 0, 0, 2, 5}},
    };
    for (const auto& c : cases) {
        Dialogue d(c.adapter);
        d.type("\r\r\r\r\r");
        ASSERT_TRUE(d.run());
        const int mass2Row = tools::scaledRow(15, d.program.geometry);
        for (int block = 0; block < 5; ++block) {
            const Snapshot& s = d.snapshots.at(block);
            EXPECT_EQ(c.questionRows[block], s.cursorRow) << "block " << block + 1;
            const int labelRow = mass2Row - c.scrolled[block];
            EXPECT_EQ("mass 2", s.row(labelRow).substr(32, 6)) << "block " << block + 1;
        }
        // After the last answer the top of the diagram and its label are gone.
        const Snapshot& last = d.snapshots.at(4);
        for (const auto& row : last.rows)
            EXPECT_EQ(std::string::npos, row.find("origin"));
        EXPECT_EQ("Integration step size = .02",
                  rightTrimmed(d.console.screen().textRow(d.console.screen().rows())));
    }
}

// The diagram: both rods in colour 9 from the pivot at (0, 75) to mass 2 at (0, -15), the
// two masses in colour 10. Window x -400..400 (xScale 1) and y -100..100 on 640 x 480.
TEST(ParameterEntry, DrawsThePendulumHangingAtRest) {
    Dialogue d(vga, 1);
    EXPECT_FALSE(d.run());
    const Snapshot& s = d.snapshots.at(0);
    auto pixelRow = [](double logicalY) {
        return static_cast<int>((100 - logicalY) / 200 * 479 + 0.5);
    };
    auto colourAt = [&](int x, double logicalY) {
        return s.pixels.at(pixelRow(logicalY) * 640 + x);
    };
    // x = 0 falls between the two middle columns; the rod takes one of them.
    const int rod = colourAt(319, 70) == 9 ? 319 : 320;
    EXPECT_EQ(9, colourAt(rod, 70));   // upper rod, on a row free of text
    EXPECT_EQ(9, colourAt(rod, 25));   // lower rod
    EXPECT_EQ(10, colourAt(rod, 40));  // mass 1
    EXPECT_EQ(10, colourAt(rod, -15)); // mass 2
    for (int x = 300; x < 340; ++x)
        EXPECT_EQ(0, colourAt(x, -30)) << x; // nothing below mass 2
}

} // namespace
