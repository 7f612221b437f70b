#pragma once
// The bytes a terminal sends for keys, turned into the PC's keys.
//
// Printable ASCII characters are themselves; Enter is 13, Backspace (0x7F or 0x08) 8, Tab
// 9, Ctrl+A..Ctrl+Z 1..26 (Ctrl+C is 3). The cursor and editing keys and F1..F12 arrive
// as escape sequences of the xterm family (CSI and SS3) or of the Linux console and become
// the PC's two-character codes. A lone Esc is only known once a short wait has passed with
// nothing following it. The terminal's replies to a device-attributes request are counted,
// never taken for keys. Other sequences and characters outside ASCII are dropped, as the
// window drops them.
//
// The keys wait in the PC's keyboard buffer (console::KeyQueue: 15 keys, further ones
// lost while it is full).
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/key_queue.hpp"

namespace pendulum::hosts::terminal {

class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;

    // How long an Esc waits for the rest of a sequence before it counts as the Esc key.
    static constexpr auto escapeWait = std::chrono::milliseconds(40);

    // Takes bytes read from the terminal at `now`.
    void feed(std::string_view bytes, Clock::time_point now);

    // Ends an unfinished sequence that has waited escapeWait by `now`: its Esc becomes the
    // Esc key and the bytes after it count on their own.
    void expire(Clock::time_point now);

    // When expire() has work to do; Clock::time_point::max() when nothing waits.
    Clock::time_point deadline() const;

    bool hasKey() const { return !keys_.empty(); }

    // The oldest key waiting, or "" when none.
    std::string takeKey() { return keys_.take(); }

    // How many device-attribute replies arrived since the last call.
    int takeReplies();

private:
    void decode(bool unfinishedEnds);
    // Bytes taken by the sequence at pending_[start] (an Esc); 0 while it is unfinished.
    int escapeSequence(int start, bool unfinishedEnds);
    void controlSequence(std::string_view parameters, char final);
    void singleShift(char final);
    void plainByte(std::uint8_t byte);
    void push(std::string_view key);
    void pushExtended(std::uint8_t scanCode);

    static constexpr int pendingRoom = 64;

    std::array<char, pendingRoom> pending_{};
    int pendingLength_ = 0;
    Clock::time_point pendingSince_{};
    int continuationBytes_ = 0; // of a non-ASCII character being dropped

    console::KeyQueue keys_;
    int replies_ = 0;
};

} // namespace pendulum::hosts::terminal
