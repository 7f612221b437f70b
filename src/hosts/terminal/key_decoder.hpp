#pragma once
// The bytes a terminal sends for keys, turned into the PC's keys.
//
// Printable ASCII characters are themselves; Enter is 13, Backspace (0x7F or 0x08) 8, Tab
// 9, Ctrl+A..Ctrl+Z 1..26 (Ctrl+C is 3). The cursor and editing keys and F1..F12 arrive
// as escape sequences of the xterm family (CSI and SS3) or of the Linux console and become
// the PC's two-character codes. A lone Esc is only known once a short wait has passed with
// nothing following it.
//
// The terminal's replies to a device-attributes request (CSI ? ... c, of any length) are
// counted, never taken for keys, however the link splits them. While the host owes one
// (replyOwed), an Esc or "Esc [" that waits is given longer before it counts as a key, since
// it may be the start of the reply cut short by the link; once "Esc [ ?" has come, the
// rest is a reply, however long it takes. Other sequences, whatever their length, and
// characters outside ASCII are dropped whole, as the window drops them.
//
// The decoder takes one byte at a time and keeps no more than the sequence's state, so
// any input takes constant memory. The keys wait in the PC's keyboard buffer
// (console::KeyQueue: 15 keys, further ones lost while it is full).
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
    // How long it waits instead while a reply is owed, and how long a reply that has begun
    // may pause before what came of it is dropped.
    static constexpr auto replyGapWait = std::chrono::milliseconds(400);

    // Takes bytes read from the terminal at `now`.
    void feed(std::string_view bytes, Clock::time_point now);

    // Ends an unfinished sequence that has waited long enough by `now`: a lone Esc becomes
    // the Esc key, "Esc [" and "Esc O" the Esc key and the character; anything longer is
    // dropped.
    void expire(Clock::time_point now);

    // When expire() has work to do; Clock::time_point::max() when nothing waits.
    Clock::time_point deadline() const;

    // Whether the terminal owes a reply (the host asked and has not heard back).
    void setReplyOwed(bool owed) { replyOwed_ = owed; }

    bool hasKey() const { return !keys_.empty(); }

    // The oldest key waiting, or no key when none.
    console::Key takeKey() { return keys_.take(); }

    // How many device-attribute replies arrived since the last call.
    int takeReplies();

private:
    enum class State : std::uint8_t {
        ground,
        escape,      // after Esc
        control,     // after Esc [
        linuxF,      // after Esc [ [ (the Linux console's F1..F5)
        singleShift, // after Esc O
        reply,       // after Esc [ ?: a reply, up to its final byte
        dropping,    // inside a sequence that is no key, up to its final byte
    };

    void take(std::uint8_t byte);
    void controlByte(std::uint8_t byte);
    void finishControl(char final);
    void plainByte(std::uint8_t byte);
    void push(console::Key key);
    void pushExtended(std::uint8_t scanCode);
    void startSequence(State state);

    State state_ = State::ground;
    Clock::time_point lastByte_{}; // of the unfinished sequence
    bool replyOwed_ = false;
    int continuationBytes_ = 0; // of a non-ASCII character being dropped

    // The control sequence being read: how many bytes after "Esc [", its first parameter
    // byte, its leading number (-1 when none) and whether an intermediate byte came.
    int sequenceLength_ = 0;
    char firstParameter_ = 0;
    int number_ = -1;
    bool numberEnded_ = false;
    bool intermediate_ = false;

    console::KeyQueue keys_;
    int replies_ = 0;
};

} // namespace pendulum::hosts::terminal
