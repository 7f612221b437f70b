// The window host: which keys reach the program, the host keys it keeps for itself, the
// end of the program when the window closes, and the colours it shows.
#include <gtest/gtest.h>

#include <SDL.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "console/palette.hpp"
#include "console/screen.hpp"
#include "control/program.hpp"
#include "hosts/headless/headless_host.hpp"
#include "hosts/sdl/sdl_host.hpp"
#include "script/key_script.hpp"
#include "support/keys.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace pendulum;
using hosts::SdlHost;
namespace fs = std::filesystem;


#if defined(__SANITIZE_ADDRESS__)
constexpr bool leakChecked = true;
#else
constexpr bool leakChecked = false;
#endif

// Opens the host on a display-less video driver. The offscreen driver brings in the
// system's EGL and Mesa libraries, whose own allocations the leak checker would report;
// a sanitized build therefore uses the dummy driver, which shows the same host code.
std::unique_ptr<SdlHost> openHost() {
    if (leakChecked)
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    else
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    try {
        return std::make_unique<SdlHost>();
    } catch (const std::exception&) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    try {
        return std::make_unique<SdlHost>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void pushText(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void pushKeyDown(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = modifiers;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void pushQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Every key the host hands out until a read finds none, as the PC spells it.
std::vector<std::string> keysWaiting(SdlHost& host, const console::Screen& screen) {
    std::vector<std::string> keys;
    for (console::Key key = host.pollKey(screen); key; key = host.pollKey(screen))
        keys.push_back(testing_support::pcText(key));
    return keys;
}

// A key without a character code: code 0, then the PC's scan code.
std::string extended(int scanCode) { return std::string{'\0', char(scanCode)}; }

class SdlHostTest : public testing::Test {
protected:
    void SetUp() override {
        host = openHost();
        if (!host) GTEST_SKIP() << "no SDL video driver without a display: " << SDL_GetError();
        host->pollKey(screen); // the first frame
    }

    console::Screen screen;
    std::unique_ptr<SdlHost> host;
};

TEST_F(SdlHostTest, DeliversACharacterOnceWhateverKeysTypeIt) {
    // Shift+= types '+': the press itself is no key, the text it makes is.
    pushKeyDown(SDLK_EQUALS, KMOD_LSHIFT);
    pushText("+");
    pushKeyDown(SDLK_a);
    pushText("a");
    pushKeyDown(SDLK_SPACE);
    pushText(" ");
    EXPECT_EQ(keysWaiting(*host, screen), (std::vector<std::string>{"+", "a", " "}));
}

TEST_F(SdlHostTest, QueuesFifteenKeysAndDropsTheRestAsAPcKeyboardBuffer) {
    pushText("abcdefghijklmnopqrst");
    EXPECT_EQ(keysWaiting(*host, screen), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h",
                                                                    "i", "j", "k", "l", "m", "n", "o"}));
}

TEST_F(SdlHostTest, PassesOnlyPrintableAsciiText) {
    pushText("\xC3\xA9");  // é
    pushText("x\x7Fy");
    EXPECT_EQ(keysWaiting(*host, screen), (std::vector<std::string>{"x", "y"}));
}

TEST_F(SdlHostTest, GivesPcCodesForKeysWithoutACharacter) {
    struct Case {
        SDL_Keycode key;
        Uint16 modifiers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {SDLK_RETURN, KMOD_NONE, "\r"},
        {SDLK_KP_ENTER, KMOD_NONE, "\r"},
        {SDLK_BACKSPACE, KMOD_NONE, "\b"},
        {SDLK_TAB, KMOD_NONE, "\t"},
        {SDLK_ESCAPE, KMOD_NONE, "\x1b"},
        {SDLK_c, KMOD_LCTRL, "\x03"},
        {SDLK_a, KMOD_RCTRL, "\x01"},
        {SDLK_z, KMOD_LCTRL, "\x1a"},
        {SDLK_UP, KMOD_NONE, extended(72)},
        {SDLK_DOWN, KMOD_NONE, extended(80)},
        {SDLK_LEFT, KMOD_NONE, extended(75)},
        {SDLK_RIGHT, KMOD_NONE, extended(77)},
        {SDLK_HOME, KMOD_NONE, extended(71)},
        {SDLK_END, KMOD_NONE, extended(79)},
        {SDLK_PAGEUP, KMOD_NONE, extended(73)},
        {SDLK_PAGEDOWN, KMOD_NONE, extended(81)},
        {SDLK_INSERT, KMOD_NONE, extended(82)},
        {SDLK_DELETE, KMOD_NONE, extended(83)},
        {SDLK_F1, KMOD_NONE, extended(59)},
        {SDLK_F5, KMOD_NONE, extended(63)},
        {SDLK_F10, KMOD_NONE, extended(68)},
        {SDLK_KP_8, KMOD_NONE, extended(72)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        pushKeyDown(c.key, c.modifiers);
        EXPECT_EQ(keysWaiting(*host, screen), std::vector<std::string>{c.expected});
    }
    pushKeyDown(SDLK_KP_8, KMOD_NUM);
    EXPECT_TRUE(keysWaiting(*host, screen).empty()) << "with Num Lock the keypad types digits";
}

// Ctrl+Alt is how many layouts type a character (AltGr): the press is no control key,
// the character it types is the key.
TEST_F(SdlHostTest, CtrlAltWithALetterGivesOnlyTheCharacterItTypes) {
    const struct {
        SDL_Keycode key;
        Uint16 modifiers;
        const char* typed;
    } cases[] = {
        {SDLK_q, KMOD_LCTRL | KMOD_LALT, "@"},
        {SDLK_a, KMOD_RCTRL | KMOD_RALT, "{"},
        {SDLK_z, KMOD_LCTRL | KMOD_RALT, "|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        pushKeyDown(c.key, c.modifiers);
        pushText(c.typed);
        EXPECT_EQ(keysWaiting(*host, screen), std::vector<std::string>{c.typed});
    }
}

TEST_F(SdlHostTest, EndsTheProgramWhenTheWindowIsClosed) {
    pushQuit();
    try {
        host->pollKey(screen);
        ADD_FAILURE() << "no program end";
    } catch (const base::ProgramEnd& end) {
        EXPECT_EQ(end.status(), 0);
    }
    pushQuit();
    EXPECT_THROW(host->idle(100), base::ProgramEnd) << "idling keeps the window answering";
}

TEST_F(SdlHostTest, KeepsKeysTypedWhileIdling) {
    pushText("n");
    host->idle(1);
    EXPECT_EQ(keysWaiting(*host, screen), std::vector<std::string>{"n"});
}

constexpr const char* setUpFailure = "Unrecoverable error = 5 (Illegal function call)";

// Presses a key from SDL's timer thread, while the window holds the last screen.
Uint32 pressLater(Uint32, void* pressed) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, "y", sizeof event.text.text - 1);
    SDL_PushEvent(&event);
    static_cast<std::atomic<bool>*>(pressed)->store(true);
    return 0;
}

TEST_F(SdlHostTest, HoldsTheLastScreenAfterAnErrorWithTheReasonInTheTitleUntilAKey) {
    host->programEnded(0, "", screen);
    EXPECT_EQ(host->title(), "double pendulum") << "a normal end holds nothing";

    pushText("a"); // typed before the end: it does not let the screen go
    std::atomic<bool> pressed{false};
    ASSERT_NE(SDL_AddTimer(100, pressLater, &pressed), 0) << SDL_GetError();
    host->programEnded(1, setUpFailure, screen);
    EXPECT_TRUE(pressed) << "the hold ended before the key that was pressed after the end";
    EXPECT_EQ(host->title(), std::string("double pendulum - ended: ") + setUpFailure +
                                 " - press a key to close");
    EXPECT_TRUE(keysWaiting(*host, screen).empty());
}

TEST_F(SdlHostTest, ShowsTheReasonInTheTitleInAscii) {
    // SDL converts a title into the locale, which under the C locale holds ASCII alone.
    const struct {
        const char* reason;
        const char* title;
    } cases[] = {
        {"", "double pendulum - ended - press a key to close"},
        {"cannot write /home/j\xc3\xb6rg/video.dat \xe2\x80\x94 disk full",
         "double pendulum - ended: cannot write /home/j?rg/video.dat ? disk full - press a key to close"},
        {"line one\nline\ttwo\x1b[2J\x7f",
         "double pendulum - ended: line one?line?two?[2J? - press a key to close"},
    };
    for (const auto& c : cases) {
        std::atomic<bool> pressed{false};
        ASSERT_NE(SDL_AddTimer(50, pressLater, &pressed), 0) << SDL_GetError();
        host->programEnded(1, c.reason, screen);
        EXPECT_EQ(host->title(), c.title);
    }
}

// Closes the window from SDL's timer thread, while it holds the last screen.
Uint32 closeLater(Uint32, void* closed) {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    static_cast<std::atomic<bool>*>(closed)->store(true);
    return 0;
}

TEST_F(SdlHostTest, HoldingTheLastScreenEndsWhenTheWindowCloses) {
    // The close comes while the screen is held. A key long after it ends a hold that
    // missed the close, so such a fault fails the test instead of hanging it.
    std::atomic<bool> closed{false};
    std::atomic<bool> rescued{false};
    ASSERT_NE(SDL_AddTimer(100, closeLater, &closed), 0) << SDL_GetError();
    const SDL_TimerID rescue = SDL_AddTimer(20000, pressLater, &rescued);
    ASSERT_NE(rescue, 0) << SDL_GetError();
    EXPECT_NO_THROW(host->programEnded(1, setUpFailure, screen));
    SDL_RemoveTimer(rescue);
    EXPECT_TRUE(closed) << "the hold ended before the window was closed";
    EXPECT_FALSE(rescued) << "the close did not end the hold";
    EXPECT_EQ(host->title(), std::string("double pendulum - ended: ") + setUpFailure +
                                 " - press a key to close");

    // A close before the end ends the hold as well.
    pushQuit();
    EXPECT_NO_THROW(host->programEnded(1, setUpFailure, screen));
    EXPECT_TRUE(keysWaiting(*host, screen).empty());
    pushQuit();
    EXPECT_THROW(host->pollKey(screen), base::ProgramEnd) << "the window still answers";
}

TEST_F(SdlHostTest, KeepsF12AndAltEnterForItselfAndSavesAScreenshot) {
    const testing_support::TemporaryDirectory temporary("pendulum-shot");
    const fs::path& dir = temporary.path();
    const fs::path before = fs::current_path();
    fs::current_path(dir);

    screen.print("picture");
    pushKeyDown(SDLK_F12);
    pushKeyDown(SDLK_RETURN, KMOD_LALT);
    pushKeyDown(SDLK_RETURN, KMOD_LALT);
    const auto keys = keysWaiting(*host, screen);
    fs::current_path(before);

    EXPECT_TRUE(keys.empty());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("pendulum-", 0), 0u) << name;
    EXPECT_EQ(files[0].extension(), ".png");
    std::ifstream in(files[0], std::ios::binary);
    std::string signature(8, '\0');
    in.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
}

// The whole program in the window, from a script and then from the person's keys; the
// state the script dumps is the headless run's at the same pass.
TEST_F(SdlHostTest, PlaysAKeyScriptToTheProgramThenTakesThePersonsKeys) {
    const std::string script = "idle 99\nstate -\n";
    testing_support::TemporaryDirectory dir("pendulum-window-script");
    dir.write("video.dat", " 3             2.7 \r\n");

    std::ostringstream headlessOut;
    {
        std::istringstream in(script);
        hosts::HeadlessHost headless(script::parseScript(in), headlessOut);
        console::Console console(headless, console::Adapter::vga);
        control::Program program(console, dir.path());
        headless.setStateSource([&program] { return control::stateJson(program); });
        EXPECT_THROW(control::run(program), base::ProgramEnd);
    }

    std::istringstream in(script);
    std::ostringstream out;
    script::ScriptPlayer player(script::parseScript(in), out);
    script::ScriptedHost scripted(*host, player);
    console::Console console(scripted, console::Adapter::vga);
    control::Program program(console, dir.path());
    player.setStateSource([&program] {
        pushText("e"); // pressed now, read at the next pass, once the script is used up
        return control::stateJson(program);
    });
    pushText("e"); // pressed while the script plays: not passed on
    try {
        control::run(program);
    } catch (const base::ProgramEnd& end) {
        EXPECT_EQ(end.status(), 0);
    }
    EXPECT_EQ(out.str(), headlessOut.str());
    const auto state = nlohmann::json::parse(out.str(), nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << out.str();
    EXPECT_EQ(state["RunControls"]["stepCount"], 100) << "the 100th key read writes the state";
    EXPECT_EQ(program.controls.stepCount, 101) << "the E pressed after the script ends the run";
}

TEST(Screenshot, IsNamedAfterTheTimeAndNeverReplacesAnEarlierOne) {
    const testing_support::TemporaryDirectory temporary("pendulum-name");
    const fs::path& dir = temporary.path();
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t moment = 1700000000; // 2023-11-14 22:13:20 UTC
    const std::vector<std::string> expected = {"pendulum-20231114-221320.png",
                                               "pendulum-20231114-221320-2.png",
                                               "pendulum-20231114-221320-3.png"};
    for (const auto& name : expected) {
        const fs::path path = hosts::screenshotPath(dir, moment);
        EXPECT_EQ(path, dir / name);
        std::ofstream(path) << "taken";
    }
}

TEST(FramebufferToArgb, ShowsEveryPaletteIndexInItsColour) {
    // An odd count, so the last pixel has no neighbour to be converted with.
    const std::vector<std::uint8_t> indices = {0, 1, 9, 10, 12, 13, 15, 6, 7};
    std::vector<std::uint32_t> argb(indices.size());
    hosts::framebufferToArgb(indices, argb);
    EXPECT_EQ(argb, (std::vector<std::uint32_t>{0xFF000000, 0xFF0000AA, 0xFF5555FF, 0xFF55FF55,
                                                0xFFFF5555, 0xFFFF55FF, 0xFFFFFFFF, 0xFFAA5500,
                                                0xFFAAAAAA}));
}

TEST(FramebufferToArgb, ConvertsExactlyTheBoxIntoRowsAPitchApart) {
    console::Screen screen;
    screen.setMode(*console::findMode(12));
    for (int i = 0; i < 40; ++i)
        screen.line(i * 17 % 640, i * 29 % 480, i * 53 % 640, i * 11 % 480, i % 16);
    const std::vector<console::PixelBox> boxes = {
        {0, 0, 639, 479}, {1, 1, 1, 1}, {0, 7, 4, 9}, {101, 33, 366, 250}, {638, 470, 639, 479}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(testing::Message() << box.left << "," << box.top << " " << box.width() << "x"
                                        << box.height());
        const int pitchPixels = box.width() + 3; // rows padded, as a locked texture's may be
        constexpr std::uint32_t untouched = 0x12345678;
        std::vector<std::uint32_t> rows(std::size_t(pitchPixels) * std::size_t(box.height()), untouched);
        hosts::framebufferBoxToArgb(screen, box, rows.data(), pitchPixels * 4);
        std::vector<std::uint32_t> whole(std::size_t(screen.width()) * std::size_t(screen.height()));
        hosts::framebufferToArgb(screen.pixels(), whole);
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < pitchPixels; ++x) {
                const std::uint32_t got = rows[std::size_t(y) * std::size_t(pitchPixels) + std::size_t(x)];
                if (x < box.width())
                    ASSERT_EQ(got, whole[std::size_t(box.top + y) * 640 + std::size_t(box.left + x)])
                        << x << "," << y;
                else
                    ASSERT_EQ(got, untouched) << "the padding of row " << y;
            }
    }
}

} // namespace
