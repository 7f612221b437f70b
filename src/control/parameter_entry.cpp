// The parameter screen: a small diagram of the pendulum hanging at rest, and five
// questions, each read in a real-number field whose default (Enter alone) follows from
// the values in force. Accepted answers are stored block by block; a refused answer is
// asked again on the same row, without a message.
//
// The five blocks take 14 rows from the first hint row on, which runs past the bottom
// of the screen: every line end on the bottom row scrolls text and diagram up together,
// so the later questions are all asked on the bottom row.
#include "control/parameter_entry.hpp"

#include <string_view>

#include "control/parameter_rules.hpp"
#include "core/numeric.hpp"
#include "tools/field_entry.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::control {
namespace {

// The diagram's labels: text, row k of the 25-row layout, column.
struct Label {
    std::string_view text;
    int row;
    int column;
};
constexpr Label labels[] = {
    {"origin", 3, 38},    {"length 1", 6, 32}, {"mass 1", 8, 33},
    {"length 2", 11, 32}, {"mass 2", 15, 33},
};
constexpr int firstHintRow = 18; // of the 25-row layout

// One question block: the hint line around the suggested value, and the question.
struct Question {
    std::string_view hint;
    std::string_view closing; // "" for none
    std::string_view question;
};
constexpr Question lengthQuestion{"Press <ENTER> for length 2 to be", "times length 1.",
                                  "Ratio of length 2 to length 1 = "};
constexpr Question massQuestion{"Press <ENTER> for mass 2 to be", "times mass 1.",
                                "Ratio of mass 2 to mass 1 = "};
constexpr Question velocityQuestion{"Press <ENTER> for the initial velocity to be", "radians/sec.",
                                    "Initial velocity of mass 1 = "};
constexpr Question otherVelocityQuestion{"Press <ENTER> for the other initial velocity to be",
                                         "radians/sec.", "Other initial velocity of mass 1 = "};
constexpr Question stepQuestion{"Press <ENTER> for an integration stepsize =", "",
                                "Integration step size = "};

// The diagram, in the logical window of the dialogue (x ±400/xScale, y ±100).
constexpr int rodColour = 9;
constexpr int massColour = 10;

void drawDiagram(console::Console& console) {
    console.line(0, 75, 0, -15, rodColour); // both rods, hanging straight down
    console.circle(0, 75, 1, rodColour);    // the pivot
    console.circle(0, 40, 3, massColour);   // mass 1
    console.point(0, 40, massColour);
    console.circle(0, -15, 3, massColour); // mass 2
    console.point(0, -15, massColour);
}

// Prints the hint line, then asks the question on the next row until `refused` lets the
// answer through. Every new attempt starts again at column 1 of the question's row, so
// the question and a fresh field cover the rejected answer.
template <typename Refused>
float ask(console::Console& console, const Question& q, float suggested, Refused refused) {
    console.print(q.hint);
    console.printSingle(suggested);
    if (!q.closing.empty())
        console.print(q.closing);
    console.endLine();

    const int row = console.cursorRow();
    for (;;) {
        console.locate(row, 1);
        console.print(q.question);
        const float answer = tools::inputReal(console, suggested);
        if (!refused(answer))
            return answer;
    }
}

void leaveEmptyRow(console::Console& console) {
    console.endLine();
    console.endLine();
}

} // namespace

float dialogueWindowHalfWidth(float xScale) {
    return core::store(core::divide(tools::dialogueHalfWidth, xScale));
}

void enterParameters(Program& program) {
    console::Console& console = program.console;
    core::PendulumParameters& p = program.parameters;

    console.clearScreen();
    const float halfWidth = dialogueWindowHalfWidth(program.video.xScale);
    console.setWindow(-halfWidth, static_cast<float>(-tools::dialogueHalfHeight), halfWidth,
                      static_cast<float>(tools::dialogueHalfHeight));
    drawDiagram(console);
    for (const Label& label : labels) {
        console.locate(tools::scaledRow(label.row, program.geometry), label.column);
        console.print(label.text, console::LineEnd::Yes);
    }
    console.locate(tools::scaledRow(firstHintRow, program.geometry), 1);

    const float lengthRatio =
        ask(console, lengthQuestion, core::store(core::divide(p.length2, p.length1)),
            [&](float ratio) { return ratioRefused(ratio, p.length1); });
    p.length2 = scaledByRatio(lengthRatio, p.length1);
    leaveEmptyRow(console);

    const float massRatio = ask(console, massQuestion, core::store(core::divide(p.mass2, p.mass1)),
                                [&](float ratio) { return ratioRefused(ratio, p.mass1); });
    p.mass2 = scaledByRatio(massRatio, p.mass1);
    leaveEmptyRow(console);

    const float velocityOffset = velocityOffsetOf(p);

    // Zero and negative velocities are valid starts (a negative one swings to the left).
    const auto never = [](float) { return false; };
    p.initialVelocity = ask(console, velocityQuestion, p.initialVelocity, never);
    leaveEmptyRow(console);

    p.otherInitialVelocity =
        ask(console, otherVelocityQuestion,
            suggestedOtherVelocity(p.initialVelocity, velocityOffset), never);
    leaveEmptyRow(console);

    p.stepSize = ask(console, stepQuestion, p.stepSize, stepSizeRefused);
    // The caller starts the new run at once; the question line is not ended.
}

} // namespace pendulum::control
