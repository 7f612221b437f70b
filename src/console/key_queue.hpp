#pragma once
// The keys pressed and not yet read, as a PC's keyboard buffer holds them: up to 15 keys,
// oldest first; while it is full, further keys are dropped (where a PC beeps), so a key
// held down never queues more than the program can answer in a moment.
//
// Every host that queues its own events (the window, the terminal, the page) keeps them
// here.
#include <array>

#include "console/keys.hpp"

namespace pendulum::console {

class KeyQueue {
public:
    static constexpr int capacity = 15;

    // Adds `key` after the others; false when it was dropped because the queue is full or
    // it is no key.
    bool push(Key key);

    // The oldest key, taken out of the queue; no key when none waits.
    Key take();

    bool empty() const { return count_ == 0; }
    int size() const { return count_; }
    void clear() { first_ = count_ = 0; }

private:
    std::array<Key, capacity> slots_{};
    int first_ = 0;
    int count_ = 0;
};

} // namespace pendulum::console
