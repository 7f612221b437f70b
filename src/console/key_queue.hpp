#pragma once
// The keys pressed and not yet read, as a PC's keyboard buffer holds them: up to 15 keys,
// oldest first; while it is full, further keys are dropped (where a PC beeps), so a key
// held down never queues more than the program can answer in a moment.
//
// A key is what console/keys.hpp says: one character, or code 0 and a scan code. Every
// host that queues its own events (the window, the terminal, the page) keeps them here.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pendulum::console {

class KeyQueue {
public:
    static constexpr int capacity = 15;

    // Adds `key` (one or two characters) after the others; false when it was dropped
    // because the queue is full or it is no key.
    bool push(std::string_view key);

    // The oldest key, taken out of the queue; "" when none waits.
    std::string take();

    bool empty() const { return count_ == 0; }
    int size() const { return count_; }
    void clear() { first_ = count_ = 0; }

private:
    struct Slot {
        char bytes[2];
        std::uint8_t length;
    };
    std::array<Slot, capacity> slots_{};
    int first_ = 0;
    int count_ = 0;
};

} // namespace pendulum::console
