// The terminal's key decoder on any bytes, split anywhere, at any pace, with a reply owed
// or not: every key it gives is a PC key, a sequence never waits past its deadline, and
// once the waits are over nothing is left waiting.
//
// Input: chunks, each a control byte and up to 15 bytes from the terminal. The control
// byte's low four bits are the chunk's length, bit 4 whether a reply is owed, and its top
// three bits how long after the chunk the next comes, in steps of 15 ms.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hosts/terminal/key_decoder.hpp"
#include "pc_keys.hpp"

using pendulum::hosts::terminal::KeyDecoder;

namespace {

void takeKeys(KeyDecoder& decoder) {
    while (decoder.hasKey())
        if (!pendulum::fuzz::isPcKey(decoder.takeKey())) __builtin_trap();
    if (decoder.takeReplies() < 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KeyDecoder decoder;
    KeyDecoder::Clock::time_point now{std::chrono::hours(1)};
    std::size_t next = 0;
    while (next < size) {
        const std::uint8_t control = data[next++];
        const std::size_t length = std::min<std::size_t>(control & 0x0F, size - next);
        decoder.setReplyOwed((control & 0x10) != 0);
        decoder.feed(std::string_view(reinterpret_cast<const char*>(data + next), length), now);
        next += length;
        now += std::chrono::milliseconds(15 * (control >> 5));
        if (decoder.deadline() <= now) {
            decoder.expire(now);
            if (decoder.deadline() <= now) __builtin_trap(); // expire left due work
        }
        takeKeys(decoder);
    }
    decoder.setReplyOwed(false);
    now += std::chrono::seconds(10);
    decoder.expire(now);
    takeKeys(decoder);
    if (decoder.deadline() != KeyDecoder::Clock::time_point::max()) __builtin_trap();
    return 0;
}
