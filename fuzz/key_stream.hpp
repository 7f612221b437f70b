#pragma once
// A host that turns fuzzer bytes into keys: a byte below 0x80 is that character (Enter,
// Backspace, Esc and Ctrl+C included), 0x80..0xBF an extended key, and 0xC0..0xFF a run
// of reads that find no key, so the simulation goes on between keys. When the bytes are
// used up the program ends, so every input terminates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "console/errors.hpp"
#include "console/host.hpp"

namespace pendulum::fuzz {

class KeyStreamHost : public console::Host {
public:
    KeyStreamHost(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::string pollKey(const console::Screen&) override {
        while (true) {
            if (emptyReads_ > 0) {
                --emptyReads_;
                return {};
            }
            if (next_ >= size_) throw console::ProgramEnd(0);
            const std::uint8_t byte = data_[next_++];
            if (byte < 0x80) return std::string(1, static_cast<char>(byte));
            if (byte < 0xC0) return console::key::extended(scanCodes[byte % scanCodes.size()]);
            emptyReads_ = byte - 0xC0 + 1;
        }
    }
    void idle(std::int32_t) override {}

private:
    static constexpr std::array<std::uint8_t, 16> scanCodes = {59, 60, 61, 62, 63, 64, 65, 66,
                                                                67, 68, 71, 72, 75, 77, 80, 83};
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    int emptyReads_ = 0;
};

} // namespace pendulum::fuzz
