#pragma once
// The page host: the program in a web page (built with emscripten and Asyncify).
//
// The program keeps its blocking shape; the host's key read and idle give the browser its
// turn. A changed screen is converted to RGBA (only the box that changed) and put on the
// canvas `#screen`, then the program waits for the next animation frame, so at full speed
// the simulation advances one pass per displayed frame. With nothing to show and no key
// waiting the host waits for a key, at most 50 ms, instead of spinning. Keys come from the
// keydown events of the screen's element (the page's other elements and the browser keep
// theirs) and from the page's key bar; S saves a PNG of the canvas and Alt+Enter toggles
// full screen (host keys, never passed to the program). The page is told when a field
// waits for typed input, so that its key bar offers the digits.
//
// The page (index.html) gives the host its functions as `Module.pendulumPage`; its test
// interface, `window.pendulumTest`, reads the text grid and the records through the host,
// and after the program's end what they last held.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "console/key_queue.hpp"
#include "console/screen_changes.hpp"
#include "hosts/host_entry.hpp"

namespace pendulum::hosts {

class WebHost : public console::Host {
public:
    // Starts taking the page's keys. One host per page.
    WebHost();
    ~WebHost() override;
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    console::Key pollKey(const console::Screen& screen) override;
    void idle(std::int32_t iterations) override;
    void setStateSource(std::function<std::string()> source) override {
        stateSource_ = std::move(source);
    }
    // The page keeps the last screen and says that the program ended, with the reason
    // after an error, beside a button that starts it again. Returns at once.
    void programEnded(int status, const std::string& reason,
                      const console::Screen& lastScreen) override;

    // Called by the screen's keydown handler and the page's key bar: queues the program's
    // key for the press, or carries out a host key. True when the key was taken (its
    // default is then prevented). `textSelected`: text of the page is selected (Ctrl+C
    // then copies it).
    bool keyDown(const std::string& key, bool control, bool alt, bool meta, bool textSelected);

    // The text grid now, as the headless `text` command writes it, and the program's
    // records, as its `state` command writes them; after the end, what they last held.
    std::string text() const;
    std::string state() const;

    static constexpr int microsecondsPerIdleIteration = 10;

private:
    void show(const console::Screen& screen);

    console::KeyQueue keys_; // the keyboard buffer: 15 keys, further ones dropped
    const console::Screen* screen_ = nullptr; // the screen last handed in; null after the end
    bool shownOnce_ = false;
    std::uint64_t shownVersion_ = 0;
    console::ScreenChanges changes_; // what the screen drew since the page last showed it
    int shownWidth_ = 0, shownHeight_ = 0;
    bool fieldShown_ = false; // what the page was last told of a waiting field
    std::vector<std::uint32_t> rgba_; // the canvas's pixels, one RGBA word each
    double idleOwedMicroseconds_ = 0;
    std::function<std::string()> stateSource_;
};

// Opens the page host; the error says there is no page here (the program runs under node).
std::unique_ptr<console::Host> openPageHost(const HostOptions& options);
inline constexpr HostEntry pageHostEntry{"page", openPageHost};

} // namespace pendulum::hosts
