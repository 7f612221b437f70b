#pragma once
// A host that hands out queued keys, one per read (no key is a read that finds none). Used-up
// keys end the program with status 99, which no part of the program uses, so a routine that
// asks for more keys than a test expects neither hangs nor passes for one that ended itself.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/host.hpp"
#include "console/screen.hpp"
#include "support/keys.hpp"

namespace pendulum::testing_support {

inline constexpr int keysUsedUpStatus = 99;

class KeyQueueHost : public console::Host {
public:
    KeyQueueHost() = default;
    explicit KeyQueueHost(const std::vector<console::Key>& queued) : keys(queued.begin(), queued.end()) {}

    console::Key pollKey(const console::Screen& screen) override {
        shownVersion = screen.version();
        if (emptyReads_ < emptyReadsBeforeEachKey) {
            ++emptyReads_;
            lastKey = {};
            return {};
        }
        emptyReads_ = 0;
        if (onRead) onRead(screen);
        if (keys.empty()) throw base::ProgramEnd(keysUsedUpStatus, "keys used up");
        const console::Key key = keys.front();
        keys.pop_front();
        lastKey = key;
        return key;
    }
    void idle(std::int32_t iterations) override { idles.push_back(iterations); }
    void programEnded(int, const std::string&, const console::Screen&) override {}

    std::deque<console::Key> keys;
    // Reads that find no key before each read that takes one from the queue.
    int emptyReadsBeforeEachKey = 0;
    // Called with the screen at each read that takes a key, and at the read that finds the
    // queue used up; `keys` still holds the key about to be handed out.
    std::function<void(const console::Screen&)> onRead;
    std::vector<std::int32_t> idles;     // every idle, in order
    std::uint64_t shownVersion = 0;      // the screen version at the latest read
    console::Key lastKey;                // what the latest read handed out, or no key

private:
    int emptyReads_ = 0;
};

// Every row of the text grid, rows[0] being row 1, in code page 437.
inline std::vector<std::string> textRows(const console::Screen& screen) {
    std::vector<std::string> rows;
    for (int r = 1; r <= screen.rows(); ++r) rows.push_back(screen.textRow(r));
    return rows;
}

} // namespace pendulum::testing_support
