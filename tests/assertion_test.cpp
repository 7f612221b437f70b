// PENDULUM_ASSERT and the contracts the code states with it: in a build with the tests a
// broken precondition ends the program at once, saying what broke.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/assertion.hpp"
#include "console/palette_words.hpp"
#include "console/screen.hpp"

namespace {

using pendulum::console::PaletteWords;
using pendulum::console::PixelBox;
using pendulum::console::Screen;

std::uint32_t grey(const pendulum::console::Rgb& colour) { return colour.r; }

TEST(Assertion, AHeldConditionChangesNothing) {
    int evaluated = 0;
    PENDULUM_ASSERT(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
}

TEST(AssertionDeathTest, AFalseConditionEndsTheProgramNamingItAndItsPlace) {
    EXPECT_DEATH(PENDULUM_ASSERT(1 + 1 == 3),
                 "assertion_test\\.cpp:[0-9]+: assertion failed: 1 \\+ 1 == 3");
}

// The window's and the page's conversion of a changed box: a box that is empty or leaves
// the 640x480 screen is refused before a pixel is read.
TEST(AssertionDeathTest, AConvertedBoxMustBeFilledAndInsideTheScreen) {
    Screen screen;
    screen.setMode(*pendulum::console::findMode(12));
    const PaletteWords words(grey);
    std::vector<std::uint32_t> rows(640 * 481);
    struct Case {
        PixelBox box;
        bool refused;
    };
    const Case cases[] = {
        {{0, 0, 639, 479}, false}, {{639, 479, 639, 479}, false}, {{10, 10, 9, 10}, true},
        {{0, 0, 640, 479}, true},  {{0, 0, 639, 480}, true},      {{-1, 0, 5, 5}, true},
        {{0, -1, 5, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.left << "," << c.box.top << " to " << c.box.right
                                        << "," << c.box.bottom);
        const auto convert = [&] { words.convertBox(screen, c.box, rows.data(), 640 * 4); };
        if (c.refused)
            EXPECT_DEATH(convert(), "assertion failed: !box.empty\\(\\)");
        else
            convert();
    }
}

} // namespace
