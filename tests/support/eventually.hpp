#pragma once
// Waiting for something a test cannot be told about: it looks again every few milliseconds
// until the thing holds or a deadline passes.
#include <chrono>
#include <functional>
#include <thread>

namespace pendulum::testing_support {

// Repeats `condition` every `interval` until it holds or `deadline` passes; says whether it
// held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(15),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(interval);
    }
}

} // namespace pendulum::testing_support
