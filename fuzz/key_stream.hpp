#pragma once
// A host that turns fuzzer bytes into keys: a byte 1 to 0x7F is that character (Enter,
// Backspace, Esc and Ctrl+C included; 0 a read that finds no key), 0x80..0xBF an
// extended key, and 0xC0..0xFF a run of 1 to 16 reads that find no key, so the
// simulation goes on between keys. When the
// bytes are used up, or after `mostReads` key reads, the program ends, so every input
// terminates, and soon: a pass draws the pendulums, which is most of an input's time.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.hpp"
#include "console/host.hpp"
#include "console/keys.hpp"

namespace pendulum::fuzz {

class KeyStreamHost : public console::Host {
public:
    static constexpr int mostReads = 48;

    KeyStreamHost() = default;
    KeyStreamHost(const std::uint8_t* data, std::size_t size) { start(data, size); }

    // The keys of another input, from its first byte and the first read on.
    void start(const std::uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        next_ = 0;
        emptyReads_ = 0;
        reads_ = 0;
    }

    console::Key pollKey(const console::Screen&) override {
        if (++reads_ > mostReads) throw base::ProgramEnd(0);
        while (true) {
            if (emptyReads_ > 0) {
                --emptyReads_;
                return {};
            }
            if (next_ >= size_) throw base::ProgramEnd(0);
            const std::uint8_t byte = data_[next_++];
            if (byte < 0x80) return console::Key::character(static_cast<char>(byte));
            if (byte < 0xC0) return console::Key::extended(scanCodes[byte % scanCodes.size()]);
            emptyReads_ = (byte - 0xC0) % 16 + 1;
        }
    }
    void idle(std::int32_t) override {}
    void programEnded(int, const std::string&, const console::Screen&) override {}

private:
    // The scan codes of the keys without a character code.
    static constexpr auto scanCodes = [] {
        constexpr auto isExtended = [](const console::key::NamedKey& k) { return k.code == 0; };
        std::array<std::uint8_t, std::count_if(std::begin(console::key::namedKeys),
                                               std::end(console::key::namedKeys), isExtended)>
            codes{};
        std::size_t next = 0;
        for (const auto& k : console::key::namedKeys)
            if (isExtended(k)) codes[next++] = k.scanCode;
        return codes;
    }();
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t next_ = 0;
    int emptyReads_ = 0;
    int reads_ = 0;
};

} // namespace pendulum::fuzz
