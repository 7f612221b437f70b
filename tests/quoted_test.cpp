// Outside words in messages: quoted, every control and broken byte escaped, cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quoted.hpp"

namespace {

namespace base = pendulum::base;

TEST(Quoted, EscapesControlsQuotesAndBrokenBytesAndKeepsText) {
    struct Case {
        std::string word;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"Return", "\"Return\""},
        {"say \"hi\" \\ back", "\"say \\\"hi\\\" \\\\ back\""},
        {"\x1b[2J\x1b]0;title\a", "\"\\x1b[2J\\x1b]0;title\\x07\""},
        {"tab\there\r\n", "\"tab\\there\\r\\n\""},
        {"\x7f\xc2\x9b", "\"\\x7f\\xc2\\x9b\""}, // DEL, and the C1 CSI
        {"\xc3\xa9t\xc3\xa9 \xe2\x96\x91", "\"\xc3\xa9t\xc3\xa9 \xe2\x96\x91\""}, // été ░
        {"\xff\xc3(\xed\xa0\x80\xc0\xaf",
         "\"\\xff\\xc3(\\xed\\xa0\\x80\\xc0\\xaf\""}, // invalid, surrogate, overlong
        {std::string("a\0b", 3), "\"a\\x00b\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::quoted(c.word), c.shown) << c.shown;
}

TEST(Quoted, CutsALongWordToEightyCharactersWithoutSplittingAnEscape) {
    EXPECT_EQ(base::quoted(std::string(80, 'w')), "\"" + std::string(80, 'w') + "\"");
    EXPECT_EQ(base::quoted(std::string(81, 'w')), "\"" + std::string(77, 'w') + "...\"");
    EXPECT_EQ(base::quoted(std::string(50'000'000, 'w')).size(), 82u);
    // 76 characters, then an escape of four that would end past the 77th.
    EXPECT_EQ(base::quoted(std::string(76, 'w') + "\x1b" + std::string(10, 'w')),
              "\"" + std::string(76, 'w') + "...\"");
    // Characters, not bytes: 81 two-byte letters.
    std::string letters;
    for (int i = 0; i < 81; ++i)
        letters += "\xc3\xa9";
    std::string kept;
    for (int i = 0; i < 77; ++i)
        kept += "\xc3\xa9";
    EXPECT_EQ(base::quoted(letters), "\"" + kept + "...\"");
}

} // namespace
