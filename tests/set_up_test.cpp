// Display set-up at start-up: video.dat read, or the adapter found with the user, the
// horizontal scale calibrated and the file written. Driven by a queue of keys, on an
// emulated display, in a fresh directory per test.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/key_queue_host.hpp"
#include "support/temporary_directory.hpp"
#include "tools/set_up.hpp"
#include "tools/video_settings.hpp"

using namespace pendulum;
namespace fs = std::filesystem;
using console::Adapter;
using console::Key;
using console::key::enter;
using testing_support::ch;
using testing_support::fileText;
using testing_support::operator+;
using testing_support::writeFile;

namespace {

// What the screen showed when a key was asked for.
struct Snapshot {
    std::vector<std::string> rows; // rows[0] is row 1; fillers shown as '#'
    int cursorRow;
    int cursorColumn;
    int mode;
    std::vector<std::uint8_t> pixels;
    int width;
    // Takes the screen's own row numbers, which start at 1; a row outside the captured screen
    // throws from at() instead of reading past the vector.
    const std::string& row(int r) const { return rows.at(static_cast<std::size_t>(r - 1)); }
};

// Replaces the filler byte 0xB0, which the input fields show, by '#', so that the expected texts
// can be written in plain ASCII.
std::string readable(std::string row) {
    std::replace(row.begin(), row.end(), '\xB0', '#');
    return row;
}

// Takes off trailing blanks only. Leading blanks stay, so a comparison still checks the
// indentation of a line; an entirely blank row becomes the empty string.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The directory of one test, with the place where the set-up looks for its file. A test that makes
// several starts on one object lets them share that file.
class TemporaryDirectory : public testing_support::TemporaryDirectory {
public:
    TemporaryDirectory() : testing_support::TemporaryDirectory("set_up_test") {}
    fs::path videoFile() const { return path() / tools::videoFileName; }
    // The names are sorted because a directory iterator gives them in no fixed order. Names
    // beginning with a dot are listed too, so a comparison with the expected names also finds a
    // temporary file left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path())) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// The line as the set-up writes it: a blank, the adapter, 13 blanks, the factor, a blank and the
// line end. For 3 and "2.7" that is 1 + 1 + 13 + 3 + 1 + 2 = 21 bytes.
std::string videoLine(int adapter, const std::string& xScale) {
    // Appended: a literal put in front of a new std::string draws a false warning from
    // g++ 12 at -O3 (-Wrestrict).
    std::string line = " ";
    line += std::to_string(adapter);
    line.append(13, ' ');
    line += xScale;
    line += " \r\n";
    return line;
}

// One start of the program's set-up.
struct Start {
    // The callback captures this, so a Start must stay where it was built: a copy or a move would
    // leave the callback pointing at the old object. The snapshots hold copies of the text and
    // pixels, so what is drawn later does not change them.
    Start(Adapter display, const std::vector<Key>& keys) : host(keys), console(host, display) {
        // The screen at every read.
        host.onRead = [this](const console::Screen& screen) {
            std::vector<std::string> rows = testing_support::textRows(screen);
            for (std::string& row : rows) row = readable(row);
            seen.push_back({std::move(rows), screen.cursorRow(), screen.cursorColumn(),
                            screen.mode().mode, screen.pixels(), screen.width()});
        };
    }
    // Runs the set-up; the program end, when it ended the program.
    std::optional<base::ProgramEnd> run(const fs::path& directory,
                                        tools::ScaleTest drawsWith = nullptr) {
        // Only a ProgramEnd becomes a result. Any other exception passes through and fails the
        // test, so an empty optional means that the set-up returned normally.
        try {
            tools::setUpDisplay(console, video, geometry, directory, drawsWith);
        } catch (const base::ProgramEnd& end) {
            return end;
        }
        return std::nullopt;
    }
    // Blank means no text in any row and no pixel set. Both are looked at, since points drawn in a
    // graphics mode leave the text rows empty.
    bool screenIsBlank() const {
        for (int r = 1; r <= console.screen().rows(); ++r) {
            if (trimmed(console.screen().textRow(r)) != "") return false;
        }
        const auto& pixels = console.screen().pixels();
        return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; });
    }

    // The host stands before the console because members are built in the order of their
    // declaration, and the console is given the host in its constructor.
    testing_support::KeyQueueHost host;
    console::Console console;
    std::vector<Snapshot> seen;
    tools::VideoSettings video;
    tools::ScreenGeometry geometry;
};

// The factor expected after presses of + and then of -. Each step is added in double and rounded
// to single at once, so the rounding errors pile up press by press; computing 2.7 + 0.05 * n in
// one go could differ in the last bit, and the tests compare for equality.
float afterSteps(int plus, int minus) {
    float x = 2.7f;
    for (int i = 0; i < plus; ++i) x = static_cast<float>(double{x} + double{0.05f});
    for (int i = 0; i < minus; ++i) x = static_cast<float>(double{x} - double{0.05f});
    return x;
}

std::vector<Key> repeated(char key, int times) {
    return std::vector<Key>(static_cast<std::size_t>(times), Key::character(key));
}

// The key queue is empty and no snapshot may be taken, so a single read of a key would show. The
// comparison of the file at the end shows that a good file is not rewritten in the set-up's own
// layout either.
TEST(SetUpDisplay, ReadsAGoodFileWithoutShowingOrAskingAnything) {
    struct Case {
        Adapter display;
        std::string content;
        float adapter;
        float xScale;
        int mode;
        int rows;
    };
    // The two numbers may be parted by blanks, a comma or a line end, and what follows the second
    // is ignored. A VGA display accepts a stored adapter 1 and then runs in mode 2 with 25 rows. A
    // negative factor such as -.5 counts as good.
    const std::vector<Case> cases = {
        {Adapter::vga, videoLine(3, "2.7"), 3, 2.7f, 12, 30},
        {Adapter::vga, "3,2.7", 3, 2.7f, 12, 30},
        {Adapter::vga, "3\r\n2.7\r\n", 3, 2.7f, 12, 30},
        {Adapter::vga, "1 2.7", 1, 2.7f, 2, 25},
        {Adapter::vga, "3 -.5", 3, -0.5f, 12, 30},
        {Adapter::vga, "3 2.7 " + std::string(10000, 'x'), 3, 2.7f, 12, 30},
        {Adapter::ega, "2 3.1\r\n", 2, 3.1f, 9, 25},
        {Adapter::cga, "1 2.5\r\n", 1, 2.5f, 2, 25},
        {Adapter::hercules, "4 1.9\r\n", 4, 1.9f, 3, 25},
    };
    for (const Case& c : cases) {
        // Cut to 20 characters, so that the case with 10000 trailing letters does not flood the
        // trace.
        SCOPED_TRACE(c.content.substr(0, 20));
        TemporaryDirectory directory;
        writeFile(directory.videoFile(), c.content);
        Start start(c.display, {});
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_TRUE(start.seen.empty());
        EXPECT_TRUE(start.screenIsBlank());
        EXPECT_EQ(start.video.adapter, c.adapter);
        EXPECT_EQ(start.video.xScale, c.xScale);
        EXPECT_EQ(start.console.screenMode(), c.mode);
        EXPECT_EQ(start.console.screen().rows(), c.rows);
        EXPECT_EQ(fileText(directory.videoFile()), c.content);
    }
}

TEST(SetUpDisplay, OffersTheChoiceOnAVgaDisplayAndWritesTheFile) {
    TemporaryDirectory directory;
    // The first Enter takes the adapter offered, the second ends the calibration. Each is one
    // read, so seen[0] shows the question and seen[1] the ring.
    Start start(Adapter::vga, {enter, enter});
    EXPECT_FALSE(start.run(directory.path()));

    ASSERT_EQ(start.seen.size(), 2u);
    const Snapshot& question = start.seen[0];
    EXPECT_EQ(question.mode, 12);
    EXPECT_EQ(trimmed(question.row(1)), "   CGA = 1     EGA = 2     VGA = 3");
    EXPECT_EQ(trimmed(question.row(2)), "");
    EXPECT_EQ(trimmed(question.row(3)), "Press <ENTER> for VGA.");
    EXPECT_EQ(trimmed(question.row(4)), "Graphics adapter = #");
    EXPECT_EQ(question.cursorRow, 4);
    EXPECT_EQ(question.cursorColumn, 20);

    const Snapshot& ring = start.seen[1];
    // Compared without trimming: 14 blanks, 48 characters and 18 blanks make up the full 80
    // columns, so the text must stand centred and nothing else may be left in the row.
    EXPECT_EQ(ring.row(1), std::string(14, ' ') + "Use the + and - keys to control the x dimension." +
                               std::string(18, ' '));
    EXPECT_EQ(trimmed(ring.row(30)),
              std::string(12, ' ') + "Press <ENTER> when the points appear to form a circle.");
    for (int r = 2; r < 30; ++r) EXPECT_EQ(trimmed(ring.row(r)), "") << "row " << r;

    EXPECT_EQ(start.video.adapter, 3.0f);
    EXPECT_EQ(start.video.xScale, 2.7f);
    EXPECT_EQ(start.console.screenMode(), 12);
    EXPECT_EQ(start.geometry.pixelHeight, 480.0f);
    EXPECT_TRUE(start.screenIsBlank());
    const std::string written = fileText(directory.videoFile());
    EXPECT_EQ(written, " 3" + std::string(13, ' ') + "2.7 \r\n");
    EXPECT_EQ(written.size(), 21u);
    EXPECT_EQ(directory.names(), std::vector<std::string>{"video.dat"});
}

TEST(SetUpDisplay, AsksAgainOnTheSameRowUntilTheDigitNamesAnOfferedAdapter) {
    struct Case {
        const char* what;
        Adapter display;
        std::vector<Key> answers;         // keys up to the accepted answer
        int refused;                      // answers refused before it
        float adapter;
        int mode;
    };
    // Puts an Enter behind each digit: "91" becomes 9, Enter, 1, Enter, which is one refused
    // answer and one accepted.
    auto digitThenEnter = [](const std::string& digits) {
        std::vector<Key> keys;
        for (char d : digits) keys = keys + std::vector{ch(d), enter};
        return keys;
    };
    const std::vector<Case> cases = {
        {"VGA refuses 0 and 4 to 9", Adapter::vga, digitThenEnter("0456789") + std::vector{enter}, 7, 3, 12},
        {"VGA takes 1 although mode 12 works", Adapter::vga, digitThenEnter("91"), 1, 1, 2},
        {"VGA takes 2", Adapter::vga, digitThenEnter("2"), 0, 2, 9},
        {"EGA refuses 3, Enter gives 2", Adapter::ega, digitThenEnter("3") + std::vector{enter}, 1, 2, 9},
        {"EGA takes 1", Adapter::ega, digitThenEnter("301"), 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        // The Enter added after the answers ends the calibration; without it the set-up would ask
        // for a key that the queue no longer has.
        Start start(c.display, c.answers + std::vector{enter});
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_EQ(start.video.adapter, c.adapter);
        EXPECT_EQ(start.console.screenMode(), c.mode);
        // Every question after a refused answer stands on row 4, with nothing below it.
        std::size_t question = 0;
        // A refused answer takes two reads, so the questions stand at the even snapshots. With
        // seven refused answers the last question is snapshot 14, and the asked count runs to
        // c.refused inclusive to reach it.
        for (int asked = 0; asked <= c.refused; ++asked) {
            const Snapshot& s = start.seen.at(question);
            EXPECT_EQ(trimmed(s.row(4)), "Graphics adapter = #");
            EXPECT_EQ(trimmed(s.row(5)), "");
            EXPECT_EQ(s.cursorRow, 4);
            EXPECT_EQ(s.cursorColumn, 20);
            question += 2; // the digit and Enter
        }
        const std::string expectedLine = videoLine(static_cast<int>(c.adapter), "2.7");
        EXPECT_EQ(fileText(directory.videoFile()), expectedLine);
    }
}

TEST(SetUpDisplay, ShowsTheEgaChoices) {
    TemporaryDirectory directory;
    Start start(Adapter::ega, {enter, enter});
    EXPECT_FALSE(start.run(directory.path()));
    const Snapshot& question = start.seen.at(0);
    EXPECT_EQ(question.mode, 9);
    EXPECT_EQ(trimmed(question.row(1)), "   CGA = 1     EGA = 2");
    EXPECT_EQ(trimmed(question.row(2)), "");
    EXPECT_EQ(trimmed(question.row(3)), "Press <ENTER> for EGA.");
    EXPECT_EQ(trimmed(question.row(4)), "Graphics adapter = #");
    // Mode 9 has 25 text rows, so the lower line of the calibration stands in row 25 here and not
    // in row 30 as in mode 12.
    EXPECT_EQ(trimmed(start.seen.at(1).row(25)),
              std::string(12, ' ') + "Press <ENTER> when the points appear to form a circle.");
    EXPECT_EQ(fileText(directory.videoFile()), videoLine(2, "2.7"));
}

TEST(SetUpDisplay, ContinuesWithCgaOnAnyKeyWithoutAQuestion) {
    // Extended keys, a letter, Enter and a digit that names another adapter must all do the same:
    // the key is used up as "any key", and the '3' does not choose VGA.
    for (const Key key : {Key::extended(59), Key::extended(72), ch('x'), enter, ch('3')}) {
        SCOPED_TRACE(testing::PrintToString(key));
        TemporaryDirectory directory;
        Start start(Adapter::cga, {key, enter});
        EXPECT_FALSE(start.run(directory.path()));
        const Snapshot& notice = start.seen.at(0);
        EXPECT_EQ(notice.mode, 2);
        EXPECT_EQ(trimmed(notice.row(1)), "   Graphics adapter is CGA.");
        EXPECT_EQ(trimmed(notice.row(2)), "");
        EXPECT_EQ(trimmed(notice.row(3)), "-- Hit any key to continue --");
        EXPECT_EQ(notice.cursorRow, 4);
        EXPECT_EQ(notice.cursorColumn, 1);
        EXPECT_EQ(start.video.adapter, 1.0f);
        EXPECT_EQ(start.video.xScale, 2.7f);
        EXPECT_EQ(start.geometry.verticalScale, 1.0f);
        EXPECT_EQ(fileText(directory.videoFile()), videoLine(1, "2.7"));
    }
}

// The warning row by row from row 1. The '#' at the end is the filler of the answer field as
// readable() shows it.
const std::vector<std::string> herculesWarning = {
    "Graphics adapter is either Hercules or not recognizable.",
    "",
    "If you have a Hercules adapter you must load the QBHERC",
    "program (at the DOS prompt or from autoexec.bat) before",
    "running any of these programs.",
    "",
    "If you have not yet loaded QBHERC, abort now and load it",
    "before resuming.",
    "",
    "Press <ENTER> if QBHERC is already loaded.",
    "Do you want to continue (Y or N) ? #",
};

void expectHerculesWarning(const Snapshot& s) {
    EXPECT_EQ(s.mode, 0); // still the start-up text screen
    for (std::size_t r = 0; r < herculesWarning.size(); ++r) {
        EXPECT_EQ(trimmed(s.row(static_cast<int>(r) + 1)), herculesWarning[r]) << "row " << r + 1;
    }
    // The question is the eleventh line of the warning and its text takes 35 columns, so the
    // cursor waits in column 36, on the filler.
    EXPECT_EQ(s.cursorRow, 11);
    EXPECT_EQ(s.cursorColumn, 36);
}

TEST(SetUpDisplay, WarnsAboutTheHerculesDriverAndGoesOnUnlessTheAnswerIsNo) {
    for (const Key answer : {ch('Y'), ch('y'), enter}) {
        SCOPED_TRACE(testing::PrintToString(answer));
        TemporaryDirectory directory;
        // Enter alone accepts the offered yes, so two keys are enough: that one and the Enter that
        // ends the calibration. A typed letter needs an Enter of its own, which makes three.
        Start start(Adapter::hercules, answer == enter ? std::vector{enter, enter}
                                                       : std::vector{answer, enter, enter});
        EXPECT_FALSE(start.run(directory.path()));
        expectHerculesWarning(start.seen.at(0));
        EXPECT_EQ(start.video.adapter, 4.0f);
        EXPECT_EQ(start.console.screenMode(), 3);
        EXPECT_EQ(start.console.biosWrites(), std::vector<std::uint8_t>{6});
        EXPECT_EQ(start.geometry.verticalScale, 1.74f);
        EXPECT_EQ(fileText(directory.videoFile()), videoLine(4, "2.7"));
    }
    for (const Key answer : {ch('N'), ch('n')}) {
        SCOPED_TRACE(testing::PrintToString(answer));
        TemporaryDirectory directory;
        Start start(Adapter::hercules, {answer, enter});
        // A no is an ordinary end of the program: status 0, both keys used and no file written, so
        // the next start asks again.
        const std::optional<base::ProgramEnd> end = start.run(directory.path());
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status(), 0);
        EXPECT_EQ(start.host.keys.size(), 0u);
        EXPECT_FALSE(fs::exists(directory.videoFile()));
    }
}

TEST(SetUpDisplay, EndsWithAReportWhenTheHerculesModeIsThenRefused) {
    TemporaryDirectory directory;
    // A display without a known adapter gets the same warning as Hercules. The yes is accepted,
    // mode 3 is then refused, and the third key must still be in the queue afterwards.
    Start start(Adapter::none, {ch('y'), enter, enter});
    const std::optional<base::ProgramEnd> end = start.run(directory.path());
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status(), 1);
    EXPECT_NE(end->message().find("39"), std::string::npos) << end->message();
    EXPECT_NE(end->message().find("mode 3"), std::string::npos) << end->message();
    EXPECT_EQ(start.host.keys.size(), 1u); // calibration never asked
    // Nothing is added to the warning and the answer.
    EXPECT_EQ(trimmed(start.console.screen().textRow(11)), "Do you want to continue (Y or N) ? Y");
    EXPECT_EQ(trimmed(start.console.screen().textRow(12)), "");
    EXPECT_EQ(trimmed(start.console.screen().textRow(13)), "");
    EXPECT_FALSE(fs::exists(directory.videoFile()));
}

TEST(SetUpDisplay, CalibrationMovesTheFactorInSinglePrecisionSteps) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        float xScale;
    };
    // The extended keys with the codes of '+', '-' and Enter must do nothing, so a key has to be
    // compared with its kind and not by its code alone. Were Key::extended('\r') taken for Enter,
    // the calibration would end early and leave a key unread.
    const std::vector<Case> cases = {
        {"Enter first keeps 2.7", {}, 2.7f},
        {"three presses of +", repeated('+', 3), afterSteps(3, 0)},
        {"+ and - cancel", {ch('+'), ch('-')}, 2.7f},
        {"other keys change nothing",
         {ch('a'), ch(' '), ch('='), ch('\b'), ch('\t'), Key::extended(72), Key::extended(28),
          Key::extended('+'), Key::extended('-'), Key::extended('\r')},
         2.7f},
        {"fifty-four presses of - come close to 0", repeated('-', 54), afterSteps(0, 54)},
        {"further presses make it negative", repeated('-', 60), afterSteps(0, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        Start start(Adapter::vga, std::vector{enter} + c.keys + std::vector{enter});
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_EQ(start.video.xScale, c.xScale);
        // The factor has been through many roundings here, so the expected text comes from
        // formatVideoFile itself. The check after the loop ties that function to a literal line.
        EXPECT_EQ(fileText(directory.videoFile()), tools::formatVideoFile({3, c.xScale}));
        EXPECT_TRUE(start.screenIsBlank());
    }
    EXPECT_EQ(tools::formatVideoFile({3, afterSteps(3, 0)}), videoLine(3, "2.85"));
    // In exact arithmetic 54 steps of 0.05 take 2.7 to 0. The rounding to single leaves a small
    // positive remainder, which matters because a stored factor of 0 counts as of no use and would
    // make the next start ask again.
    EXPECT_NE(afterSteps(0, 54), 0.0f);
    EXPECT_GT(afterSteps(0, 54), 0.0f);
}

// The starting values are inside out, so the first set pixel replaces all four. For a picture with
// no pixel set, right and bottom stay at -1 and the comparisons fail.
struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Where the ring's points lie in the viewport rows.
Extent ringExtent(const Snapshot& s, int viewportTop, int viewportBottom) {
    Extent e;
    for (int y = viewportTop; y <= viewportBottom; ++y) {
        for (int x = 0; x < s.width; ++x) {
            // The pixels lie row after row, so column x of row y is at y * width + x. With a width
            // of 640, column 5 of row 41 is at 26245.
            if (s.pixels[static_cast<std::size_t>(y * s.width + x)] == 0) continue;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

TEST(SetUpDisplay, CalibrationDrawsTheRingInTheViewportOfTheAdapter) {
    struct Case {
        Adapter display;
        std::vector<Key> selection;
        int viewportTop;
        int viewportBottom;
    };
    // Radius 80 of the window's 100 units up and 400 / 2.7 across.
    for (const Case& c : {Case{Adapter::vga, {enter}, 41, 458}, Case{Adapter::ega, {enter}, 30, 334},
                          Case{Adapter::cga, {ch('x')}, 17, 191}, Case{Adapter::hercules, {ch('y'), enter}, 30, 332}}) {
        SCOPED_TRACE(c.viewportBottom);
        TemporaryDirectory directory;
        // The keys are the choice of the adapter, a plus, a minus and the closing Enter. The plus
        // and the minus are there to compare three pictures: the first ring, the ring after one
        // step and the ring after stepping back.
        Start start(c.display, c.selection + std::vector{ch('+'), ch('-'), enter});
        EXPECT_FALSE(start.run(directory.path()));
        // Each key of the choice takes one read, so their number is also the index of the first
        // snapshot with a ring. For Hercules, with 'y' and Enter, that is seen[2].
        const std::size_t ringShown = c.selection.size();
        const Snapshot& first = start.seen.at(ringShown);
        const Snapshot& cancelled = start.seen.at(ringShown + 2);
        const Extent ring = ringExtent(first, c.viewportTop, c.viewportBottom);
        // The viewport spans columns 0 to 639 in every mode.
        const double halfWidth = 400.0 / 2.7;
        const double height = c.viewportBottom - c.viewportTop;
        // Maps the window onto 640 columns. Half the width is 400 / 2.7 = 148.1, so the ring's
        // left edge is at (148.1 - 80) / 296.3 * 639, about column 147, and its right edge at
        // about 492. The tolerance of 1.5 covers the rounding to whole pixels.
        EXPECT_NEAR(ring.left, (halfWidth - 80) / (2 * halfWidth) * 639, 1.5);
        EXPECT_NEAR(ring.right, (halfWidth + 80) / (2 * halfWidth) * 639, 1.5);
        // The window reaches 100 units up and down and the ring 80, which leaves a tenth of the
        // height free at each end. On VGA the rows run from 41 to 458, so the ring runs from about
        // 82.7 to 416.3.
        EXPECT_NEAR(ring.top, c.viewportTop + 0.1 * height, 1.5);
        EXPECT_NEAR(ring.bottom, c.viewportTop + 0.9 * height, 1.5);
        // A press of + and one of - bring back the very same picture.
        EXPECT_EQ(cancelled.pixels, first.pixels);
        // Without this check the comparison above would also pass if the keys changed nothing at
        // all.
        EXPECT_NE(start.seen.at(ringShown + 1).pixels, first.pixels);
    }
}

// The ring of a factor drawn on a fresh VGA screen, as calibration draws it.
std::vector<std::uint8_t> freshVgaRing(float xScale) {
    // A console of its own, on which nothing was ever drawn or erased, so the pixels are exactly
    // one ring and can serve as the standard for what calibration leaves on the screen.
    testing_support::KeyQueueHost host;
    console::Console console(host, Adapter::vga);
    console.setMode(12);
    console.setViewport(0, 41, 639, 458);
    // Rounded to single and only then used as a double. The same is done to the degree, the angle
    // and the coordinates below, because a last-bit difference could move a point to the
    // neighbouring pixel, and the pictures are compared pixel by pixel.
    const double halfWidth = static_cast<float>(400.0 / double{xScale});
    console.setWindow(-halfWidth, -100, halfWidth, 100);
    const double degree = static_cast<float>(std::atan(1.0) / 45.0);
    // Steps of 5 degrees give 73 points, of which the last, at 360, falls on the first again.
    for (int d = 0; d <= 360; d += 5) {
        const double a = static_cast<float>(d) * degree;
        console.point(static_cast<float>(80 * std::cos(a)), static_cast<float>(80 * std::sin(a)));
    }
    return console.screen().pixels();
}

TEST(SetUpDisplay, AboveAFactorOf5APressOfPlusLeavesATraceAtTheSides) {
    // 48 presses take the factor from about 5.05 to 5.1; the erase box of the new factor,
    // in the window of the old one, misses the old ring's outermost shown points. A press
    // of - then erases everything again.
    TemporaryDirectory directory;
    // At a factor of 5 the window is 400 / 5 = 80 to each side, just the radius of the ring. At
    // 5.1 it is about 78.4, so the ring's outermost points lie outside the window and are not
    // shown.
    Start start(Adapter::vga, std::vector{enter} + repeated('+', 48) + std::vector{ch('-'), enter});
    EXPECT_FALSE(start.run(directory.path()));
    const float raised = afterSteps(48, 0);
    const float lowered = static_cast<float>(double{raised} - double{0.05f});
    struct Case {
        std::size_t shown;
        float xScale;
        bool trace;
    };
    // seen[0] is the adapter question and seen[1] the ring before any press, so the picture after
    // n presses is seen[n + 1]: 49 after the 48 presses of plus, and 50 after the minus that
    // follows.
    for (const Case& c : {Case{49, raised, true}, Case{50, lowered, false}}) {
        SCOPED_TRACE(c.xScale);
        const std::vector<std::uint8_t>& screen = start.seen.at(c.shown).pixels;
        const std::vector<std::uint8_t> ring = freshVgaRing(c.xScale);
        // Extra pixels are set on the screen but not in a fresh ring, so they are remains of an
        // older one; missing pixels are the reverse. Remains are allowed only in the 8 columns at
        // each side.
        int extra = 0, missing = 0, extraInTheMiddle = 0;
        for (int y = 41; y <= 458; ++y) {
            for (int x = 0; x < 640; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * 640 + x);
                if (screen[i] != 0 && ring[i] == 0) {
                    ++extra;
                    if (x >= 8 && x < 632) ++extraInTheMiddle;
                }
                if (screen[i] == 0 && ring[i] != 0) ++missing;
            }
        }
        EXPECT_EQ(missing, 0);
        // Works in both directions: the raised factor must leave a trace, and the lowered one must
        // leave none.
        EXPECT_EQ(extra > 0, c.trace);
        EXPECT_EQ(extraInTheMiddle, 0);
    }
}

TEST(SetUpDisplay, ASecondStartReadsTheFileTheFirstOneWrote) {
    TemporaryDirectory directory;
    // One press of plus makes the stored factor differ from the default. Otherwise the second
    // start could show 2.7 without having read it from the file.
    Start first(Adapter::ega, {enter, ch('+'), enter});
    EXPECT_FALSE(first.run(directory.path()));
    Start second(Adapter::ega, {});
    EXPECT_FALSE(second.run(directory.path()));
    EXPECT_TRUE(second.seen.empty());
    EXPECT_EQ(second.video.adapter, 2.0f);
    // Compared for equality, so the text in the file must have enough digits to give back the same
    // single.
    EXPECT_EQ(second.video.xScale, afterSteps(1, 0));
    EXPECT_EQ(second.console.screenMode(), 9);
}

TEST(SetUpDisplay, EndsWithTheErrorNumberForAFileItCannotRead) {
    // Two kinds of content end the program. A file that ends before its second number gives 62,
    // even with a comma behind the first. An adapter that is a number but not a whole one from 1
    // to 4 gives 39, as with 1.5, 12 or -3.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 62},         {"   \r\n\r\n", 62}, {"3", 62},       {"3\r\n", 62},
        {"3,", 62},       {"0 2.7", 39},       {"5 2.7\r\n", 39}, {"1.5 2.7", 39},
        {"12 2.7", 39},   {"-3 2.7", 39},
    };
    for (const auto& [content, number] : cases) {
        SCOPED_TRACE(content);
        TemporaryDirectory directory;
        writeFile(directory.videoFile(), content);
        Start start(Adapter::vga, {enter, enter});
        const std::optional<base::ProgramEnd> end = start.run(directory.path());
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status(), 1);
        const std::string report = "Unrecoverable error = " + std::to_string(number);
        // Only the message of the program end goes on with a parenthesis after the number. The
        // screen shows the bare report, which is why row 2 is compared with the report alone.
        EXPECT_EQ(end->message().substr(0, report.size() + 2), report + " (");
        // The report starts on a new line: with the cursor still at the top, row 1 stays blank,
        // the report stands in row 2 and the cursor ends in row 3.
        EXPECT_EQ(start.console.screen().textRow(1), std::string(80, ' '));
        EXPECT_EQ(trimmed(start.console.screen().textRow(2)), report);
        EXPECT_EQ(start.console.screen().textRow(2).substr(0, report.size() + 1), report + " ");
        EXPECT_EQ(start.console.cursorRow(), 3);
        EXPECT_TRUE(start.seen.empty());
        EXPECT_EQ(fileText(directory.videoFile()), content);
    }
}

TEST(SetUpDisplay, AsksAgainAndRewritesAFileOfNoUse) {
    // The seed is fixed and the standard lays down this generator's sequence, so the bytes are the
    // same on each run and a failure can be repeated.
    std::mt19937 generator(1);
    std::string noise(1024, '\0');
    for (char& c : noise) c = static_cast<char>(generator() % 256);
    struct Case {
        const char* what;
        std::string content;
    };
    // Unlike the contents that end the program, these lead to the questions and a new file. 1e39
    // is above the largest single, about 3.4e38, and 1e-50 is below the smallest, so it becomes 0.
    // The 5000 digits form a field that is refused as a whole.
    const std::vector<Case> cases = {
        {"random bytes", noise},
        {"a factor of 0", "3 0\r\n"},
        {"a factor of minus 0", "3 -0"},
        {"a factor beyond the singles", "3 1e39"},
        {"a factor that rounds to 0", "3 1e-50"},
        {"an adapter that is no number", "x 2.7"},
        {"a factor that is no number", "3 abc"},
        {"an empty field", "3,,2.7"},
        {"a field longer than any number", "3 " + std::string(5000, '7')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        writeFile(directory.videoFile(), c.content);
        Start start(Adapter::vga, {enter, enter});
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_EQ(start.seen.size(), 2u);
        EXPECT_EQ(start.video.adapter, 3.0f);
        EXPECT_EQ(start.video.xScale, 2.7f);
        EXPECT_EQ(fileText(directory.videoFile()), videoLine(3, "2.7"));
        EXPECT_EQ(directory.names(), std::vector<std::string>{"video.dat"});
    }
}

TEST(SetUpDisplay, AsksAgainForAStoredFactorTheProgramCannotDrawWith) {
    // Stands for a program that can draw only from a factor of 2 on. A stored 1.9 is then refused
    // although the file itself reads well, and 2.1 is taken without a question.
    const tools::ScaleTest fromTwo = [](float xScale) { return xScale >= 2.0f; };
    const struct {
        const char* stored;
        bool asked;
        float xScale;
    } cases[] = {{"3 1.9", true, 2.7f}, {"3 2.1", false, 2.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TemporaryDirectory directory;
        writeFile(directory.videoFile(), c.stored);
        Start start(Adapter::vga, {enter, enter});
        EXPECT_FALSE(start.run(directory.path(), fromTwo));
        EXPECT_EQ(start.seen.size(), c.asked ? 2u : 0u);
        EXPECT_EQ(start.video.xScale, c.xScale);
        EXPECT_EQ(fileText(directory.videoFile()), c.asked ? videoLine(3, "2.7") : c.stored);
    }
}

TEST(SetUpDisplay, ReadsTheNumbersHoweverFarIntoTheFileTheyStand) {
    const std::string lineEnds(3 * 1024 * 1024, '\n');
    // Named, not made in place behind the "3": g++ 12 at -O3 warns falsely about a literal
    // put in front of a new std::string (-Wrestrict).
    const std::string blanks5000(5000, ' '), blanks4093(4093, ' '), blanks4092(4092, ' ');
    // The last two cases sit around byte 4096. One digit and 4093 blanks are 4094 bytes, so
    // "1.9000" is cut after "1."; read up to the cut alone it would give 1. With 4092 blanks the
    // file is 1 + 4092 + 3 = 4096 bytes long and the number ends exactly at its end.
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"after many blanks", std::string(5000, ' ') + "3 1.9"},
        {"after many line ends", lineEnds + "3 1.9\r\n"},
        {"the second after many blanks", "3" + blanks5000 + "1.9"},
        {"the second after many line ends", "3" + lineEnds + "1.9"},
        {"the second across two pieces of the file", "3" + blanks4093 + "1.9000"},
        {"the second ending the file at a piece's end", "3" + blanks4092 + "1.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        writeFile(directory.videoFile(), c.content);
        Start start(Adapter::vga, {});
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_TRUE(start.seen.empty()) << "nothing asked";
        EXPECT_EQ(start.video.adapter, 3.0f);
        EXPECT_EQ(start.video.xScale, 1.9f);
        EXPECT_EQ(fileText(directory.videoFile()), c.content);
    }
}

TEST(SetUpDisplay, ReadsNoFurtherThanThePieceInWhichTheSecondNumberEnds) {
    // The numbers, then a hole of 8 TiB that would take hours to read.
    TemporaryDirectory directory;
    writeFile(directory.videoFile(), " 3             1.9 \r\n");
    std::error_code failed;
    // Lengthens the file to 2 to the power of 43 bytes without writing them. The form with an
    // error code is used so that a file system that refuses this size skips the test instead of
    // failing it by an exception.
    fs::resize_file(directory.videoFile(), std::uintmax_t{1} << 43, failed);
    if (failed) GTEST_SKIP() << "this file system holds no file that large: " << failed.message();
    Start start(Adapter::vga, {});
    EXPECT_FALSE(start.run(directory.path()));
    EXPECT_TRUE(start.seen.empty());
    EXPECT_EQ(start.video.xScale, 1.9f);
}

TEST(SetUpDisplay, TreatsAHugeFileAsOneOfNoUse) {
    TemporaryDirectory directory;
    {
        // The inner block closes the stream, and so writes the byte out, before the size is
        // changed.
        std::ofstream(directory.videoFile(), std::ios::binary).put('\0');
    }
    fs::resize_file(directory.videoFile(), 50u * 1024 * 1024); // sparse: 50 MB of zero bytes
    Start start(Adapter::vga, {enter, enter});
    EXPECT_FALSE(start.run(directory.path()));
    // A file of zero bytes holds no number. It is treated as of no use, with both questions asked,
    // and not as a file that ends too early, which would end the program with 62.
    EXPECT_EQ(start.seen.size(), 2u);
    EXPECT_EQ(fileText(directory.videoFile()), videoLine(3, "2.7"));
}

TEST(SetUpDisplay, TreatsAVideoFileThatIsNoRegularFileAsMissing) {
    {
        TemporaryDirectory directory;
        // Opening a pipe for reading normally waits until somebody opens it for writing, which
        // nobody does here. The set-up therefore has to look at the kind of file first, and must
        // then put a regular file in the pipe's place.
        ASSERT_EQ(::mkfifo(directory.videoFile().c_str(), 0600), 0);
        Start start(Adapter::vga, {enter, enter});
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_EQ(start.seen.size(), 2u);
        EXPECT_EQ(fileText(directory.videoFile()), videoLine(3, "2.7"));
    }
    {
        // A directory in its place stays as it is; the settings go unsaved.
        TemporaryDirectory directory;
        fs::create_directory(directory.videoFile());
        writeFile(directory.videoFile() / "inside", "kept");
        Start start(Adapter::vga, {enter, enter});
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_EQ(start.seen.size(), 2u);
        EXPECT_EQ(start.video.adapter, 3.0f);
        EXPECT_EQ(start.video.xScale, 2.7f);
        EXPECT_TRUE(fs::is_directory(directory.videoFile()));
        EXPECT_EQ(fileText(directory.videoFile() / "inside"), "kept");
        // The directory is still the only entry, so the attempt to save has left no temporary file
        // beside it.
        EXPECT_EQ(directory.names(), std::vector<std::string>{"video.dat"});
    }
}

TEST(SetUpDisplay, GoesOnUnsavedWhenTheDirectoryCannotHoldTheFile) {
    TemporaryDirectory directory;
    writeFile(directory.path() / "plain", "a file");
    // Two places that cannot take the file: a directory that does not exist, under a parent that
    // does not exist either, and a plain file used as a directory. The calibrated values must
    // still reach the caller.
    for (const fs::path& place : {directory.path() / "missing" / "deeper", directory.path() / "plain"}) {
        SCOPED_TRACE(place);
        Start start(Adapter::vga, {enter, ch('+'), enter});
        EXPECT_FALSE(start.run(place));
        EXPECT_EQ(start.video.adapter, 3.0f);
        EXPECT_EQ(start.video.xScale, afterSteps(1, 0));
        EXPECT_EQ(start.console.screenMode(), 12);
        EXPECT_TRUE(start.screenIsBlank());
    }
    // Also shows that the missing directories were not created.
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(fileText(directory.path() / "plain"), "a file");
}

TEST(SetUpDisplay, ADiskThatFillsUpPartWayLeavesThePreviousFileIntact) {
    // A disk that fills up after a few bytes: the file size limit makes every write past
    // it fail, as a full disk does. The set-up runs in a child process that has the limit;
    // a full disk is no file error, so it ends the program with its report.
    TemporaryDirectory directory;
    const std::string previous = videoLine(3, "0"); // of no use, so the set-up asks again
    writeFile(directory.videoFile(), previous);
    // The limit holds for a whole process, so in the test's own process it would cut off later
    // files too. A failed expectation inside the child would not be counted here, so the child
    // boils its checks down to an exit status.
    testing_support::ChildProcess child([&directory] {
        // By default, writing past the limit kills the process with this signal. Ignored, it lets
        // the write fail with an error that the set-up can report.
        signal(SIGXFSZ, SIG_IGN);
        // 8 bytes are fewer than the settings line needs, which is more than 20 bytes, so the
        // write is bound to stop part way.
        const rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        Start start(Adapter::vga, {enter, ch('+'), enter});
        const auto end = start.run(directory.path());
        // The cursor stands in the row below the report, so the report is one row up.
        const int row = start.console.cursorRow() - 1;
        const bool reported = trimmed(start.console.screen().textRow(row)) == "Unrecoverable error = 61";
        return end && end->status() == 1 && reported ? 0 : 1;
    });
    EXPECT_EQ(child.exitStatusWithin(std::chrono::seconds(60)), 0)
        << "the program ends with error 61 on the screen";
    // The old content must survive whole, which rules out shortening or overwriting the file in
    // place before the new text is completely written.
    EXPECT_EQ(fileText(directory.videoFile()), previous);
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"video.dat"})) << "no temporary file left";
}

TEST(SetUpDisplay, WritingTheFileRemovesWhatKilledWritersLeftBehind) {
    // A process that has ended, this process (whose number an earlier one may have had)
    // and one that still runs (the one that started the tests).
    testing_support::ChildProcess endedChild([] { return 0; });
    // Waiting for the exit status makes sure that the child has ended before its number is used as
    // that of a dead writer.
    ASSERT_EQ(endedChild.exitStatusWithin(std::chrono::seconds(60)), 0);
    const pid_t ended = endedChild.pid();
    // The name of a temporary file: a dot, the name of the settings file, the writer's process
    // number and the number of the attempt, as in ".video.dat.1234.0".
    const auto temporary = [](pid_t writer, int attempt) {
        return ".video.dat." + std::to_string(writer) + "." + std::to_string(attempt);
    };
    const std::vector<std::string> stale = {temporary(ended, 0), temporary(ended, 7),
                                            temporary(::getpid(), 0)};
    // Files that must stay. The first belongs to a process that still runs. The others only
    // resemble a temporary name: letters for the number, no attempt, a leading zero, the number 0,
    // a negative number, no dot in front, or something behind the attempt.
    const std::vector<std::string> kept = {
        temporary(::getppid(), 0), ".video.dat.abc.0", ".video.dat.12", ".video.dat.012.0",
        ".video.dat.0.0", ".video.dat.-5.0", "video.dat." + std::to_string(ended) + ".0",
        ".video.dat." + std::to_string(ended) + ".0.old"};
    TemporaryDirectory directory;
    for (const auto& name : stale) writeFile(directory.path() / name, "3");
    for (const auto& name : kept) writeFile(directory.path() / name, "3");
    Start start(Adapter::vga, {enter, enter});
    EXPECT_FALSE(start.run(directory.path()));
    std::vector<std::string> expected = kept;
    expected.push_back("video.dat");
    // names() returns a sorted list, so the expected one must be sorted as well after the new file
    // is added.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory.names(), expected);
    EXPECT_EQ(fileText(directory.videoFile()), videoLine(3, "2.7"));
}

TEST(SetUpDisplay, AsksAgainWhenTheDisplayRefusesTheStoredAdapter) {
    struct Case {
        const char* what;
        Adapter display;
        std::string content;
        std::vector<Key> keys;
        float adapter;
        int mode;
    };
    // The keys answer the question of the display that is present, not of the stored adapter. The
    // stored 1.9 is dropped together with the adapter, so the calibration starts from 2.7 again
    // and that is what the file holds afterwards.
    const std::vector<Case> cases = {
        {"VGA stored, CGA display", Adapter::cga, "3 1.9", {ch('x'), enter}, 1, 2},
        {"EGA stored, CGA display", Adapter::cga, "2 1.9", {ch('x'), enter}, 1, 2},
        {"VGA stored, EGA display", Adapter::ega, "3 1.9", {enter, enter}, 2, 9},
        {"Hercules stored, VGA display", Adapter::vga, "4 1.9", {enter, enter}, 3, 12},
        {"VGA stored, Hercules display", Adapter::hercules, "3 1.9", {ch('y'), enter, enter}, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        writeFile(directory.videoFile(), c.content);
        Start start(c.display, c.keys);
        EXPECT_FALSE(start.run(directory.path()));
        EXPECT_TRUE(start.host.keys.empty());
        EXPECT_EQ(start.video.adapter, c.adapter);
        EXPECT_EQ(start.video.xScale, 2.7f);
        EXPECT_EQ(start.console.screenMode(), c.mode);
        EXPECT_EQ(fileText(directory.videoFile()),
                  videoLine(static_cast<int>(c.adapter), "2.7"));
    }
    TemporaryDirectory directory;
    // Both numbers are good in themselves, but the display takes no adapter. The refusal leads to
    // the Hercules warning, and the answer no ends the program with status 0 and leaves the file
    // as it was.
    writeFile(directory.videoFile(), "1 1.9");
    Start start(Adapter::none, {ch('n'), enter});
    const std::optional<base::ProgramEnd> end = start.run(directory.path());
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status(), 0);
    EXPECT_EQ(fileText(directory.videoFile()), "1 1.9");
}

TEST(UnderToolsHandler, EndsTheProgramWithTheErrorNumberOnTheScreen) {
    testing_support::KeyQueueHost host;
    console::Console console(host, Adapter::vga);
    console.setMode(12);
    console.locate(7, 1);
    // Leaves the cursor in the middle of row 7, so the test can show that the report begins on row
    // 8 and does not run on behind the unfinished line.
    console.print("Value = ");
    try {
        // The return type is written out because the body only throws; without it the lambda would
        // return void. The routine's NumberedError must come out as a ProgramEnd, which the catch
        // below expects.
        tools::underToolsHandler(console, []() -> int { throw base::NumberedError(6); });
        ADD_FAILURE() << "the routine returned";
    } catch (const base::ProgramEnd& end) {
        EXPECT_EQ(end.status(), 1);
        EXPECT_EQ(end.message().substr(0, 24), "Unrecoverable error = 6 ");
    }
    EXPECT_EQ(trimmed(console.screen().textRow(7)), "Value =");
    EXPECT_EQ(console.screen().textRow(8).substr(0, 24), "Unrecoverable error = 6 ");
    EXPECT_EQ(console.cursorRow(), 9);
    // A routine that does not throw has its result handed through unchanged.
    EXPECT_EQ(tools::underToolsHandler(console, [] { return 5; }), 5);
}

} // namespace
