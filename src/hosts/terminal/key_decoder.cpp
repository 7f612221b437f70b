#include "hosts/terminal/key_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "console/keys.hpp"

namespace pendulum::hosts::terminal {

namespace {

constexpr char escape = '\x1b';
constexpr int longestSequence = 32; // anything longer is not a key

namespace scan = console::key::scan;

bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// The leading decimal number of a sequence's parameters; -1 when there is none.
int firstNumber(std::string_view parameters) {
    int value = -1;
    for (char c : parameters) {
        if (c < '0' || c > '9') break;
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        if (value > 10000) return -1;
    }
    return value;
}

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
    while (!bytes.empty()) {
        const bool wasWaiting = pendingLength_ > 0;
        const std::size_t room = std::size_t(pendingRoom - pendingLength_);
        const std::size_t taken = std::min(room, bytes.size());
        std::memcpy(pending_.data() + pendingLength_, bytes.data(), taken);
        pendingLength_ += int(taken);
        bytes.remove_prefix(taken);
        decode(false);
        if (!wasWaiting && pendingLength_ > 0) pendingSince_ = now;
    }
}

void KeyDecoder::expire(Clock::time_point now) {
    if (pendingLength_ > 0 && now - pendingSince_ >= escapeWait) decode(true);
}

KeyDecoder::Clock::time_point KeyDecoder::deadline() const {
    return pendingLength_ > 0 ? pendingSince_ + escapeWait : Clock::time_point::max();
}

int KeyDecoder::takeReplies() {
    const int replies = replies_;
    replies_ = 0;
    return replies;
}

void KeyDecoder::push(std::string_view key) { keys_.push(key); }

void KeyDecoder::pushExtended(std::uint8_t scanCode) { push(console::key::extended(scanCode)); }

void KeyDecoder::decode(bool unfinishedEnds) {
    int at = 0;
    while (at < pendingLength_) {
        const auto byte = static_cast<std::uint8_t>(pending_[std::size_t(at)]);
        if (continuationBytes_ > 0 && (byte & 0xC0) == 0x80) {
            --continuationBytes_;
            ++at;
            continue;
        }
        continuationBytes_ = 0;
        if (byte == escape) {
            const int taken = escapeSequence(at, unfinishedEnds);
            if (taken == 0) break;
            at += taken;
            // Only the sequence that waited ends; what follows is decoded as usual.
            unfinishedEnds = false;
        } else {
            plainByte(byte);
            ++at;
        }
    }
    std::memmove(pending_.data(), pending_.data() + at, std::size_t(pendingLength_ - at));
    pendingLength_ -= at;
}

int KeyDecoder::escapeSequence(int start, bool unfinishedEnds) {
    const char* bytes = pending_.data() + start;
    const int length = pendingLength_ - start;
    // The Esc key alone; what follows it is decoded on its own.
    auto escapeKey = [this] {
        push(console::key::escape);
        return 1;
    };
    if (length < 2) return unfinishedEnds ? escapeKey() : 0;

    if (bytes[1] == '[' || bytes[1] == 'O') {
        const bool control = bytes[1] == '[';
        int at = 2;
        // The Linux console's F1..F5: ESC [ [ A..E.
        if (control && at < length && bytes[at] == '[') {
            if (at + 1 >= length) return unfinishedEnds ? escapeKey() : 0;
            const char final = bytes[at + 1];
            if (final >= 'A' && final <= 'E') pushExtended(std::uint8_t(scan::f1 + final - 'A'));
            return at + 2;
        }
        while (at < length && at < longestSequence && isParameterByte(bytes[at])) ++at;
        const int parametersEnd = at;
        while (control && at < length && at < longestSequence && isIntermediateByte(bytes[at])) ++at;
        if (at >= length) return unfinishedEnds || length >= longestSequence ? escapeKey() : 0;
        if (!isFinalByte(bytes[at])) return escapeKey(); // not a sequence after all
        const std::string_view parameters(bytes + 2, std::size_t(parametersEnd - 2));
        if (control)
            controlSequence(parameters, bytes[at]);
        else
            singleShift(bytes[at]);
        return at + 1;
    }
    // Esc followed by anything else (Alt with a key, or Esc typed twice) is Esc first.
    return escapeKey();
}

void KeyDecoder::controlSequence(std::string_view parameters, char final) {
    if (!parameters.empty() && parameters.front() == '?') {
        if (final == 'c') ++replies_; // a device-attributes reply
        return;
    }
    if (!parameters.empty() && (parameters.front() < '0' || parameters.front() > ';'))
        return; // a private sequence, not a key
    if (final == '~') {
        if (const std::uint8_t scanCode = tildeKey(firstNumber(parameters))) pushExtended(scanCode);
        return;
    }
    if (final == 'Z') {
        push(console::key::tab); // Shift+Tab, a Tab as in the window
        return;
    }
    // Arrows, Home, End and F1..F4, also with a modifier ("1;5A").
    if (const std::uint8_t scanCode = letterKey(final)) pushExtended(scanCode);
}

void KeyDecoder::singleShift(char final) {
    if (final == 'M') {
        push(console::key::enter); // Enter on the keypad
        return;
    }
    if (const std::uint8_t scanCode = letterKey(final)) pushExtended(scanCode);
}

void KeyDecoder::plainByte(std::uint8_t byte) {
    if (byte == '\r' || byte == '\n') { // Enter, or Ctrl+J
        push(console::key::enter);
    } else if (byte == 0x7F || byte == 0x08) {
        push(console::key::backspace);
    } else if (byte >= 0x01 && byte <= 0x1A) {
        const char control = char(byte); // Tab 9, Ctrl+C 3, the other Ctrl+letters
        push({&control, 1});
    } else if (byte >= 0x20 && byte < 0x7F) {
        const char character = char(byte);
        push({&character, 1});
    } else if (byte >= 0xC0 && byte <= 0xF7) {
        continuationBytes_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    }
    // NUL, 0x1C..0x1F and stray bytes above 0x7F are no keys.
}

} // namespace pendulum::hosts::terminal
