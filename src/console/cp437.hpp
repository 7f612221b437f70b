#pragma once
// Code page 437, the character set of the PC console.
#include <cstdint>
#include <string>
#include <string_view>

namespace pendulum::console {

// The Unicode code point of a code page 437 character (176 -> U+2591 light shade).
char32_t cp437ToUnicode(std::uint8_t code);

// A code page 437 string as UTF-8.
std::string cp437ToUtf8(std::string_view text);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// The code page 437 character that stands for a code point, or '?' when there is none.
std::uint8_t unicodeToCp437(char32_t codePoint);

} // namespace pendulum::console
