// The terminal's key bytes turned into the PC's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "hosts/terminal/key_decoder.hpp"
#include "support/keys.hpp"

namespace {

using pendulum::hosts::terminal::KeyDecoder;
using Clock = KeyDecoder::Clock;

// The PC keys the decoder gives: code 0, then the PC's scan code, spelt out here.
std::string extended(int scanCode) { return std::string{'\0', char(scanCode)}; }
const std::string up = extended(72), down = extended(80), left = extended(75),
                  right = extended(77), home = extended(71), end = extended(79),
                  ins = extended(82), del = extended(83), pgUp = extended(73),
                  pgDn = extended(81);
// F1 to F10 are 59 to 68; the enhanced keyboard's F11 and F12 are 133 and 134.
std::string f(int n) { return extended(n <= 10 ? 58 + n : 122 + n); }

std::vector<std::string> keysOf(KeyDecoder& decoder) {
    std::vector<std::string> keys;
    while (decoder.hasKey()) keys.push_back(pendulum::testing_support::pcText(decoder.takeKey()));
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
        {"xterm's 35-byte reply between keys", "a\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c" "2", {"a", "2"}},
        {"a sequence of any length is dropped whole",
         "\x1b[" + std::string(200, '1') + ";2;3X" "\x1b[?" + std::string(300, '9') + "$y" "q", {"q"}},
        {"a sequence with an intermediate byte is no key", "\x1b[2 q\x1b[1$A", {}},
        {"Ctrl+C inside a broken sequence still counts", "\x1b[12\x03" "\x1b[?64\x03", {"\x03", "\x03"}},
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

    // Esc and "[" with nothing after: Alt+[, the Esc key and "[".
    decoder.feed("\x1b[", start);
    decoder.expire(start + KeyDecoder::escapeWait);
    EXPECT_EQ(keysOf(decoder), (std::vector<std::string>{"\x1b", "["}));

    // A longer sequence that never ends is dropped, never typed.
    decoder.feed("\x1b[15;2", start);
    decoder.expire(start + std::chrono::seconds(1));
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_EQ(decoder.deadline(), Clock::time_point::max());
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

// xterm's reply cut in two at every place, the second part 60 ms after the first (longer
// than an Esc waits), with keys typed before and after it: while the reply is owed, no
// part of it is a key.
TEST(KeyDecoder, AnOwedReplySplitAnywhereWithAGapIsNoKey) {
    const std::string reply = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    for (std::size_t cut = 1; cut < reply.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        KeyDecoder decoder;
        decoder.setReplyOwed(true);
        const Clock::time_point start{};
        decoder.feed("x" + reply.substr(0, cut), start);
        decoder.expire(start + std::chrono::milliseconds(60));
        decoder.feed(reply.substr(cut) + "y", start + std::chrono::milliseconds(60));
        decoder.expire(start + std::chrono::seconds(5));
        EXPECT_EQ(keysOf(decoder), (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(decoder.takeReplies(), 1);
    }
}

TEST(KeyDecoder, WhileAReplyIsOwedEscWaitsLongerYetStaysTheEscKey) {
    KeyDecoder decoder;
    decoder.setReplyOwed(true);
    const Clock::time_point start{};
    decoder.feed("\x1b", start);
    decoder.expire(start + std::chrono::milliseconds(100));
    EXPECT_FALSE(decoder.hasKey()) << "it may be the start of the reply";
    EXPECT_EQ(decoder.deadline(), start + std::chrono::milliseconds(400));

    // The reply comes after it: the first Esc was the key.
    decoder.feed("\x1b[?62;22c", start + std::chrono::milliseconds(150));
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{"\x1b"});
    EXPECT_EQ(decoder.takeReplies(), 1);

    // No reply comes: the Esc key once the longer wait is over.
    decoder.feed("\x1b", start);
    decoder.expire(start + std::chrono::milliseconds(400));
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{"\x1b"});

    // A reply that stops half-way is dropped after that wait, never typed.
    decoder.feed("\x1b[?64;1;2", start);
    decoder.expire(start + std::chrono::milliseconds(399));
    EXPECT_NE(decoder.deadline(), Clock::time_point::max());
    decoder.expire(start + std::chrono::milliseconds(400));
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_EQ(decoder.takeReplies(), 0);
    EXPECT_EQ(decoder.deadline(), Clock::time_point::max());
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
