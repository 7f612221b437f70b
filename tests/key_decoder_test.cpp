// The terminal's key bytes turned into the PC's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "hosts/terminal/key_decoder.hpp"

namespace {

using pendulum::hosts::terminal::KeyDecoder;
using Clock = KeyDecoder::Clock;

using pendulum::console::key::extended;
namespace scan = pendulum::console::key::scan;

// The PC keys the decoder gives.
const std::string up = extended(scan::up), down = extended(scan::down),
                  left = extended(scan::left), right = extended(scan::right),
                  home = extended(scan::home), end = extended(scan::end),
                  ins = extended(scan::insert), del = extended(scan::del),
                  pgUp = extended(scan::pageUp), pgDn = extended(scan::pageDown);
// F1 to F12.
std::string f(int n) {
    return extended(n <= 10 ? scan::function(n) : n == 11 ? scan::f11 : scan::f12);
}

std::vector<std::string> keysOf(KeyDecoder& decoder) {
    std::vector<std::string> keys;
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
    return keys;
}

std::vector<std::string> decodeAll(const std::string& bytes) {
    KeyDecoder decoder;
    const Clock::time_point start{};
    decoder.feed(bytes, start);
    decoder.expire(start + KeyDecoder::escapeWait);
    return keysOf(decoder);
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> keys;
};

TEST(KeyDecoder, TurnsTerminalSequencesIntoPcKeys) {
    const Case cases[] = {
        {"letters and digits", "aZ5+", {"a", "Z", "5", "+"}},
        {"Enter as CR or LF", "\r\n", {"\r", "\r"}},
        {"Backspace both ways", std::string("\x7f\x08"), {"\b", "\b"}},
        {"Tab and Ctrl+C", "\t\x03", {"\t", "\x03"}},
        {"other Ctrl letters", "\x01\x1a", {"\x01", "\x1a"}},
        {"arrows, CSI", "\x1b[A\x1b[B\x1b[D\x1b[C", {up, down, left, right}},
        {"arrows, SS3", "\x1bOA\x1bOD", {up, left}},
        {"arrows with a modifier", "\x1b[1;5A", {up}},
        {"Home and End, CSI and SS3", "\x1b[H\x1b[F\x1bOH\x1bOF", {home, end, home, end}},
        {"editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {home, ins, del, end, pgUp, pgDn}},
        {"rxvt Home and End", "\x1b[7~\x1b[8~", {home, end}},
        {"F1-F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {f(1), f(2), f(3), f(4)}},
        {"F1-F4 with a modifier", "\x1b[1;2P\x1b[1;2S", {f(1), f(4)}},
        {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {f(5), f(6), f(7), f(8), f(9), f(10), f(11), f(12)}},
        {"xterm-style F1-F5 as tilde keys", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
         {f(1), f(2), f(3), f(4)}},
        {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[E", {f(1), f(2), f(5)}},
        {"keypad Enter", "\x1bOM", {"\r"}},
        {"Shift+Tab", "\x1b[Z", {"\t"}},
        {"a device-attributes reply is no key", "\x1b[?62;22c" "x", {"x"}},
        {"unknown sequences are dropped", "\x1b[200~\x1b[99X\x1b[<0;1;1M", {}},
        {"Esc alone", "\x1b", {"\x1b"}},
        {"Esc, then a letter (Alt)", "\x1bx", {"\x1b", "x"}},
        {"Esc twice, then an arrow", "\x1b\x1b[A", {"\x1b", up}},
        {"characters outside ASCII are dropped", "\xc3\xa9" "a\xe2\x96\x91" "b\xf0\x9f\x98\x80", {"a", "b"}},
        {"NUL and the other control bytes are no keys", std::string("\0\x1c\x1f", 3), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, EscWaitsForWhatMayFollow) {
    KeyDecoder decoder;
    const Clock::time_point start{};
    decoder.feed("\x1b", start);
    EXPECT_FALSE(decoder.hasKey()) << "an Esc may start a sequence";
    EXPECT_EQ(decoder.deadline(), start + KeyDecoder::escapeWait);
    decoder.expire(start + KeyDecoder::escapeWait / 2);
    EXPECT_FALSE(decoder.hasKey());

    // The rest of the sequence arrives in a second read.
    decoder.feed("[1", start + KeyDecoder::escapeWait / 2);
    decoder.feed("5~", start + KeyDecoder::escapeWait / 2);
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{f(5)});
    EXPECT_EQ(decoder.deadline(), Clock::time_point::max());

    // Nothing follows: after the wait it is the Esc key.
    decoder.feed("\x1b", start);
    decoder.expire(start + KeyDecoder::escapeWait);
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{"\x1b"});

    // An unfinished sequence that never ends: Esc, then its bytes on their own.
    decoder.feed("\x1b[", start);
    decoder.expire(start + KeyDecoder::escapeWait);
    EXPECT_EQ(keysOf(decoder), (std::vector<std::string>{"\x1b", "["}));
}

TEST(KeyDecoder, CountsDeviceAttributeRepliesEvenWhenSplit) {
    KeyDecoder decoder;
    const Clock::time_point start{};
    decoder.feed("\x1b[?6", start);
    decoder.feed("2;c\x1b[?1;2c", start);
    EXPECT_EQ(decoder.takeReplies(), 2);
    EXPECT_EQ(decoder.takeReplies(), 0);
    EXPECT_FALSE(decoder.hasKey());
}

TEST(KeyDecoder, AFullBufferLosesFurtherKeysAndLongInputIsDecodedWhole) {
    KeyDecoder decoder;
    decoder.feed(std::string(100, 'k'), Clock::time_point{});
    EXPECT_EQ(keysOf(decoder).size(), 15u);

    // Sequences cut anywhere by the size of the decoder's own buffer still decode, the
    // keys read as they come.
    std::string many;
    for (int i = 0; i < 30; ++i) many += "\x1b[24~";
    KeyDecoder again;
    std::vector<std::string> keys;
    for (std::size_t at = 0; at < many.size(); at += 7) {
        again.feed(many.substr(at, 7), Clock::time_point{});
        for (const auto& key : keysOf(again)) keys.push_back(key);
    }
    ASSERT_EQ(keys.size(), 30u);
    for (const auto& key : keys) EXPECT_EQ(key, f(12));
}

} // namespace
