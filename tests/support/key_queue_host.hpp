#pragma once
// A host that hands out queued keys, one per read ("" is a read that finds no key). Used-up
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

namespace pendulum::testing_support {

inline constexpr int keysUsedUpStatus = 99;

class KeyQueueHost : public console::Host {
public:
    KeyQueueHost() = default;
    explicit KeyQueueHost(const std::vector<std::string>& queued) : keys(queued.begin(), queued.end()) {}

    std::string pollKey(const console::Screen& screen) override {
        shownVersion = screen.version();
        if (emptyReads_ < emptyReadsBeforeEachKey) {
            ++emptyReads_;
            lastKey.clear();
            return "";
        }
        emptyReads_ = 0;
        if (onRead) onRead(screen);
        if (keys.empty()) throw base::ProgramEnd(keysUsedUpStatus, "keys used up");
        std::string key = keys.front();
        keys.pop_front();
        lastKey = key;
        return key;
    }
    void idle(std::int32_t iterations) override { idles.push_back(iterations); }
    void programEnded(int, const std::string&, const console::Screen&) override {}

    std::deque<std::string> keys;
    // Reads that find no key before each read that takes one from the queue.
    int emptyReadsBeforeEachKey = 0;
    // Called with the screen at each read that takes a key, and at the read that finds the
    // queue used up; `keys` still holds the key about to be handed out.
    std::function<void(const console::Screen&)> onRead;
    std::vector<std::int32_t> idles;     // every idle, in order
    std::uint64_t shownVersion = 0;      // the screen version at the latest read
    std::string lastKey;                 // what the latest read handed out, "" for none

private:
    int emptyReads_ = 0;
};

// Every row of the text grid, rows[0] being row 1, in code page 437.
inline std::vector<std::string> textRows(const console::Screen& screen) {
    std::vector<std::string> rows;
    for (int r = 1; r <= screen.rows(); ++r) rows.push_back(screen.textRow(r));
    return rows;
}

// Each character of `text` as one key.
inline std::vector<std::string> typed(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    return keys;
}

// The keys of `a`, then those of `b`.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace pendulum::testing_support
