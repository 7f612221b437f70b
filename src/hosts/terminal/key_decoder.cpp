#include "hosts/terminal/key_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "console/keys.hpp"

namespace pendulum::hosts::terminal {

namespace {

constexpr char escape = '\x1b';

namespace scan = console::key::scan;

bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// The scan code of "CSI n ~" for the editing keys and F1..F12; 0 for another n.
std::uint8_t tildeKey(int n) {
    switch (n) {
    case 1:
    case 7: return scan::home;
    case 2: return scan::insert;
    case 3: return scan::del;
    case 4:
    case 8: return scan::end;
    case 5: return scan::pageUp;
    case 6: return scan::pageDown;
    case 11: case 12: case 13: case 14: case 15: return std::uint8_t(scan::f1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return std::uint8_t(scan::f1 + 5 + n - 17);
    case 23: return scan::f11;
    case 24: return scan::f12;
    default: return 0;
    }
}

// The scan code of a final letter shared by CSI and SS3: arrows, Home, End, F1..F4.
std::uint8_t letterKey(char final) {
    switch (final) {
    case 'A': return scan::up;
    case 'B': return scan::down;
    case 'C': return scan::right;
    case 'D': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'P': return scan::f1;
    case 'Q': return std::uint8_t(scan::f1 + 1);
    case 'R': return std::uint8_t(scan::f1 + 2);
    case 'S': return std::uint8_t(scan::f1 + 3);
    default: return 0;
    }
}

} // namespace

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
    for (const char byte : bytes) take(static_cast<std::uint8_t>(byte));
    if (state_ != State::ground) lastByte_ = now;
}

void KeyDecoder::expire(Clock::time_point now) {
    if (state_ == State::ground || now < deadline()) return;
    switch (state_) {
    case State::escape: push(console::key::escape); break;
    case State::control:
        if (sequenceLength_ == 0) { // Alt+[
            push(console::key::escape);
            push(console::Key::character('['));
        }
        break;
    case State::singleShift: // Alt+O
        push(console::key::escape);
        push(console::Key::character('O'));
        break;
    default: break; // what came of a longer sequence is no key
    }
    state_ = State::ground;
}

KeyDecoder::Clock::time_point KeyDecoder::deadline() const {
    switch (state_) {
    case State::ground: return Clock::time_point::max();
    case State::escape:
    case State::singleShift: return lastByte_ + (replyOwed_ ? replyGapWait : escapeWait);
    case State::control:
        if (sequenceLength_ == 0) return lastByte_ + (replyOwed_ ? replyGapWait : escapeWait);
        return lastByte_ + replyGapWait;
    default: return lastByte_ + replyGapWait;
    }
}

int KeyDecoder::takeReplies() {
    const int replies = replies_;
    replies_ = 0;
    return replies;
}

void KeyDecoder::push(console::Key key) { keys_.push(key); }

void KeyDecoder::pushExtended(std::uint8_t scanCode) { push(console::Key::extended(scanCode)); }

void KeyDecoder::startSequence(State state) {
    state_ = state;
    sequenceLength_ = 0;
    firstParameter_ = 0;
    number_ = -1;
    numberEnded_ = false;
    intermediate_ = false;
}

void KeyDecoder::take(std::uint8_t byte) {
    if (state_ == State::ground) {
        if (continuationBytes_ > 0 && (byte & 0xC0) == 0x80) {
            --continuationBytes_;
            return;
        }
        continuationBytes_ = 0;
        if (byte == escape)
            state_ = State::escape;
        else
            plainByte(byte);
        return;
    }
    // Esc always starts a new sequence, a control byte or a byte outside ASCII always ends
    // one: what came of it is dropped (a bare Esc is the Esc key) and the byte counts as
    // usual, so Ctrl+C is never lost inside a broken sequence.
    const bool endsSequence = byte == escape || byte < 0x20 || byte >= 0x7F;
    if (endsSequence) {
        if (state_ == State::escape) push(console::key::escape);
        state_ = State::ground;
        take(byte);
        return;
    }
    switch (state_) {
    case State::escape:
        if (byte == '[') {
            startSequence(State::control);
        } else if (byte == 'O') {
            startSequence(State::singleShift);
        } else { // Alt with a key: Esc first, then the key
            push(console::key::escape);
            state_ = State::ground;
            take(byte);
        }
        return;
    case State::control: controlByte(byte); return;
    case State::linuxF:
        if (byte >= 'A' && byte <= 'E') pushExtended(std::uint8_t(scan::f1 + byte - 'A'));
        state_ = State::ground;
        return;
    case State::singleShift:
        if (isFinalByte(char(byte))) {
            if (byte == 'M')
                push(console::key::enter); // Enter on the keypad
            else if (const std::uint8_t scanCode = letterKey(char(byte)))
                pushExtended(scanCode);
            state_ = State::ground;
        }
        return; // a modifier's digits before the final letter are skipped
    case State::reply:
        if (isFinalByte(char(byte))) {
            if (byte == 'c') ++replies_;
            state_ = State::ground;
        }
        return;
    case State::dropping:
        if (isFinalByte(char(byte))) state_ = State::ground;
        return;
    case State::ground: return;
    }
}

void KeyDecoder::controlByte(std::uint8_t byte) {
    const char c = char(byte);
    const bool first = sequenceLength_++ == 0;
    if (first && c == '[') {
        state_ = State::linuxF;
    } else if (first && c == '?') {
        state_ = State::reply; // only replies start so: no key does
    } else if (isParameterByte(c)) {
        if (first) firstParameter_ = c;
        if (intermediate_) {
            state_ = State::dropping; // out of order: no key
        } else if (c >= '0' && c <= '9' && !numberEnded_) {
            number_ = (number_ < 0 ? 0 : number_ * 10) + (c - '0');
            if (number_ > 10000) state_ = State::dropping;
        } else {
            numberEnded_ = true;
        }
    } else if (isIntermediateByte(c)) {
        intermediate_ = true;
    } else if (isFinalByte(c)) {
        state_ = State::ground;
        finishControl(c);
    }
}

void KeyDecoder::finishControl(char final) {
    // Private sequences (a first byte of < = > ?) and those with intermediates are no keys.
    if (intermediate_ || (firstParameter_ != 0 && (firstParameter_ < '0' || firstParameter_ > ';'))) return;
    if (final == '~') {
        if (const std::uint8_t scanCode = tildeKey(number_)) pushExtended(scanCode);
        return;
    }
    if (final == 'Z') {
        push(console::key::tab); // Shift+Tab, a Tab as in the window
        return;
    }
    // Arrows, Home, End and F1..F4, also with a modifier ("1;5A").
    if (const std::uint8_t scanCode = letterKey(final)) pushExtended(scanCode);
}

void KeyDecoder::plainByte(std::uint8_t byte) {
    if (byte == '\r' || byte == '\n') { // Enter, or Ctrl+J
        push(console::key::enter);
    } else if (byte == 0x7F || byte == 0x08) {
        push(console::key::backspace);
    } else if (byte >= 0x01 && byte <= 0x1A) {
        push(console::Key::character(char(byte))); // Tab 9, Ctrl+C 3, the other Ctrl+letters
    } else if (byte >= 0x20 && byte < 0x7F) {
        push(console::Key::character(char(byte)));
    } else if (byte >= 0xC0 && byte <= 0xF7) {
        continuationBytes_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    }
    // NUL, 0x1C..0x1F and stray bytes above 0x7F are no keys.
}

} // namespace pendulum::hosts::terminal
