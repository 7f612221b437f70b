#pragma once
// Words from outside (a script's line, a command-line value, a file name) as error
// messages show them: in double quotes, with every byte that is not printable text
// escaped, so that a word holding terminal controls cannot act on the user's terminal, and
// cut, so that a huge word cannot flood it.
#include <string>
#include <string_view>

namespace pendulum::base {

// The most characters between the quotes; a longer word keeps its start and ends in "...".
inline constexpr std::size_t mostQuotedCharacters = 80;
inline constexpr std::size_t mostQuotedPathCharacters = 4096;

// `word` in double quotes: `"` and `\` as \" and \\, tab, line feed and carriage return as
// \t, \n and \r, any other control character (C0, DEL, C1) and every byte that is not part
// of valid UTF-8 as \xNN; other characters as they are. At most `most` characters stand
// between the quotes (a file name may have more than a word: mostQuotedPathCharacters).
std::string quoted(std::string_view word, std::size_t most = mostQuotedCharacters);

} // namespace pendulum::base
