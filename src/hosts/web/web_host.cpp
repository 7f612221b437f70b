// The page host.
//
// Built with -sASYNCIFY: a wait here (the next animation frame, a short sleep) unwinds the
// program to the browser's event loop and resumes it where it stopped, so the program's
// blocking loops stay as they are. Key events arrive while the program waits; the page's
// test interface reads the screen and the records at any time.
#include "hosts/web/web_host.hpp"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <stdexcept>

#include "console/palette_words.hpp"
#include "console/screen.hpp"
#include "console/text_dump.hpp"
#include "hosts/web/web_keys.hpp"

namespace pendulum::hosts {

namespace {

// The page's functions (index.html, Module.pendulumPage).
// clang-format off
EM_JS(int, pageIsHere, (), {
    return typeof Module.pendulumPage === 'object' && typeof document === 'object' ? 1 : 0;
});
EM_JS(void, pageOpened, (), { Module.pendulumPage.opened(); });
// The pixels of the box (left, top, width, height) of the RGBA frame at `pixels`.
EM_JS(void, pagePutFrame, (const std::uint32_t* pixels, int width, int height,
                           int left, int top, int boxWidth, int boxHeight), {
    Module.pendulumPage.putFrame(HEAPU8.buffer, pixels, width, height,
                                 left, top, boxWidth, boxHeight);
});
EM_JS(void, pageShowEnd, (int status, const char* reason), {
    Module.pendulumPage.showEnd(status, UTF8ToString(reason));
});
EM_JS(void, pageToggleFullScreen, (), { Module.pendulumPage.toggleFullScreen(); });
EM_JS(void, pageSaveScreenshot, (), { Module.pendulumPage.saveScreenshot(); });
EM_ASYNC_JS(void, waitForAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});
// Waits until a key arrives (pageKeyArrived) or `milliseconds` have passed.
EM_ASYNC_JS(void, waitForKeyOrTimeout, (int milliseconds), {
    await Module.pendulumPage.waitForKey(milliseconds);
});
EM_JS(void, pageKeyArrived, (), { Module.pendulumPage.keyArrived(); });
EM_JS(void, pageFieldWaiting, (int waiting), { Module.pendulumPage.fieldWaiting(waiting); });
EM_JS(int, pageTextSelected, (), { return Module.pendulumPage.textSelected(); });
// clang-format on

// The longest wait at a prompt, where nothing changes; a key ends it at once.
constexpr int promptWaitMilliseconds = 50;

// What the page's test interface reads: the running program's host, and what the last
// program left when it ended. There is one page and one program on it.
struct PageRecord {
    WebHost* host = nullptr;
    std::string lastText, lastState = "null";
};
PageRecord& pageRecord() {
    static PageRecord record;
    return record;
}

// The screen's element: only the keys pressed while it has the focus are the program's.
constexpr const char* screenElement = "#screen";

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* event, void* host) {
    return static_cast<WebHost*>(host)->keyDown(event->key, event->ctrlKey, event->altKey,
                                                event->metaKey, pageTextSelected() != 0)
               ? EM_TRUE
               : EM_FALSE;
}

// The code page 437 character a field is drawn with (tools/field_entry.hpp): a cursor on
// it means a field waits for typed input.
constexpr std::uint8_t fieldFillerCell = 0xB0;

bool fieldWaitsOn(const console::Screen& screen) {
    const int row = screen.cursorRow(), column = screen.cursorColumn();
    return row >= 1 && row <= screen.rows() && column >= 1 && column <= screen.columns() &&
           screen.cell(row, column) == fieldFillerCell;
}

// The 16 colours as RGBA words in memory order, as the canvas takes them (0xAABBGGRR
// read as a little-endian number).
const console::PaletteWords& canvasWords() {
    static const console::PaletteWords words([](const console::Rgb& colour) {
        return 0xFF000000u | std::uint32_t(colour.b) << 16 | std::uint32_t(colour.g) << 8 |
               std::uint32_t(colour.r);
    });
    return words;
}

} // namespace

std::unique_ptr<console::Host> openPageHost(const HostOptions&) {
    if (!pageIsHere()) throw std::runtime_error("cannot show the program: there is no web page here");
    return std::make_unique<WebHost>();
}

WebHost::WebHost() {
    if (pageRecord().host) throw std::logic_error("the page already has a program");
    pageRecord().host = this;
    emscripten_set_keydown_callback(screenElement, this, EM_TRUE, onKeyDown);
    pageOpened();
}

WebHost::~WebHost() {
    emscripten_set_keydown_callback(screenElement, nullptr, EM_TRUE, nullptr);
    pageRecord().host = nullptr;
}

bool WebHost::keyDown(const std::string& key, bool control, bool alt, bool meta, bool textSelected) {
    switch (pageHostKeyOf(key, control, alt, meta)) {
    case PageHostKey::FullScreen: pageToggleFullScreen(); return true;
    case PageHostKey::SavePicture: pageSaveScreenshot(); return true;
    case PageHostKey::None: break;
    }
    const console::Key programKey = keyOfKeyDown(key, control, alt, meta, textSelected);
    if (programKey.none()) return false;
    if (keys_.push(programKey)) pageKeyArrived();
    return true;
}

void WebHost::show(const console::Screen& screen) {
    const console::PaletteWords& words = canvasWords();
    const int width = screen.width();
    const int height = screen.height();
    console::PixelBox box = changes_.take(screen);
    if (!shownOnce_ || width != shownWidth_ || height != shownHeight_) {
        // A new canvas size: all of it.
        rgba_.assign(std::size_t(width) * std::size_t(height), words[0]);
        box = {0, 0, width - 1, height - 1};
    }
    if (!box.empty()) {
        words.convertBox(screen, box,
                         rgba_.data() + std::size_t(box.top) * std::size_t(width) + std::size_t(box.left),
                         std::ptrdiff_t(width) * std::ptrdiff_t(sizeof(std::uint32_t)));
        pagePutFrame(rgba_.data(), width, height, box.left, box.top, box.width(), box.height());
    }
    const bool field = fieldWaitsOn(screen);
    if (!shownOnce_ || field != fieldShown_) pageFieldWaiting(field ? 1 : 0);
    fieldShown_ = field;
    shownOnce_ = true;
    shownVersion_ = screen.version();
    shownWidth_ = width;
    shownHeight_ = height;
}

console::Key WebHost::pollKey(const console::Screen& screen) {
    screen_ = &screen;
    if (!shownOnce_ || screen.version() != shownVersion_) {
        show(screen);
        waitForAnimationFrame();
    } else if (keys_.empty()) {
        waitForKeyOrTimeout(promptWaitMilliseconds);
    }
    return keys_.take();
}

void WebHost::idle(std::int32_t iterations) {
    if (iterations <= 0) return;
    // The browser sleeps in whole milliseconds at best; what a sleep overshoots or falls
    // short of is carried to the next idle, so the pace over many passes is right.
    idleOwedMicroseconds_ += double(iterations) * microsecondsPerIdleIteration;
    if (idleOwedMicroseconds_ < 1000) return;
    const double start = emscripten_get_now();
    emscripten_sleep(static_cast<unsigned>(idleOwedMicroseconds_ / 1000));
    idleOwedMicroseconds_ -= (emscripten_get_now() - start) * 1000;
}

void WebHost::programEnded(int status, const std::string& reason,
                           const console::Screen& lastScreen) {
    if (!shownOnce_ || lastScreen.version() != shownVersion_) show(lastScreen);
    keys_.clear();
    // The program's screen and records go when it returns; the test interface keeps
    // reading what they last held.
    PageRecord& record = pageRecord();
    record.lastText = console::textDump(lastScreen);
    record.lastState = stateSource_ ? stateSource_() : std::string("null");
    screen_ = nullptr;
    stateSource_ = nullptr;
    pageShowEnd(status, reason.c_str());
}

std::string WebHost::text() const {
    return screen_ ? console::textDump(*screen_) : pageRecord().lastText;
}

std::string WebHost::state() const {
    return stateSource_ ? stateSource_() : pageRecord().lastState;
}

} // namespace pendulum::hosts

// The test interface's entry points (window.pendulumTest in the page). The texts stay
// valid until the next call.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* pendulumText() {
    static std::string text;
    const auto& record = pendulum::hosts::pageRecord();
    text = record.host ? record.host->text() : record.lastText;
    return text.c_str();
}

// A key of the page's key bar: Enter (13), Backspace (8) or the character with this code,
// as if typed on the screen.
EMSCRIPTEN_KEEPALIVE void pendulumPressKey(int code) {
    auto& record = pendulum::hosts::pageRecord();
    if (!record.host || code <= 0 || code > 126) return;
    const std::string key = code == 13 ? "Enter" : code == 8 ? "Backspace" : std::string(1, char(code));
    record.host->keyDown(key, false, false, false, false);
}

EMSCRIPTEN_KEEPALIVE const char* pendulumState() {
    static std::string state;
    const auto& record = pendulum::hosts::pageRecord();
    state = record.host ? record.host->state() : record.lastState;
    return state.c_str();
}
}
