#pragma once
// The boundary between the emulated console and the world that shows it.
//
// A host delivers keys and shows frames. The program never knows which host it runs on:
// a desktop window, a web page, or the headless host driven by a key script.
#include <cstdint>
#include <functional>
#include <string>

#include "console/keys.hpp"

namespace pendulum::console {

class Screen;

class Host {
public:
    virtual ~Host() = default;

    // Called once per non-blocking key read, which is a frame boundary: shows the screen
    // if it changed since it was last shown, then returns the next key (console/keys.hpp),
    // or no key when none is waiting. May throw ProgramEnd (window closed, script used up).
    virtual Key pollKey(const Screen& screen) = 0;

    // Called once per run-loop pass, after the command was handled, with the pass's idle
    // count (0 when running at full speed). A window host waits a fixed time per
    // iteration; the headless host only records the count.
    virtual void idle(std::int32_t iterations) = 0;

    // Called once before the program starts: how to read the program's records as the
    // `state` JSON, for a host that offers them (a key script's `state` command, the web
    // page's test interface). The source is valid until programEnded. Others ignore it.
    virtual void setStateSource(std::function<std::string()> source) { (void)source; }

    // Called once when the program has ended, with its exit status (0 normal end, 1 after
    // an unrecoverable error), the reason it ended ("" for none) and its last screen; it
    // returns when the host is done with the program. After an error a window keeps the
    // screen up and shows the reason until the user lets it go; the headless host returns
    // at once. Throws nothing.
    virtual void programEnded(int status, const std::string& reason, const Screen& lastScreen) = 0;
};

} // namespace pendulum::console
