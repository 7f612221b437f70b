// Outside words made safe to show in a message.
#include "base/quoted.hpp"

#include <vector>

namespace pendulum::base {

namespace {

// The length of the valid UTF-8 sequence at the start of `text` (shortest form, no
// surrogates, at most U+10FFFF), 0 when it is none; sets `codePoint`.
std::size_t utf8Length(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0u) != 0x80u)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3fu);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10ffff ||
        (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

std::string hexEscape(unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    return {'\\', 'x', digits[byte >> 4], digits[byte & 0xfu]};
}

} // namespace

std::string quoted(std::string_view word, std::size_t most) {
    // Each character of the word as it is shown, and how many characters that takes.
    struct Shown {
        std::string text;
        std::size_t width;
    };
    std::vector<Shown> shown;
    std::size_t width = 0;
    const auto show = [&](std::string text, std::size_t characters) {
        width += characters;
        shown.push_back({std::move(text), characters});
    };
    while (!word.empty() && width <= most) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Length(word, codePoint);
        if (length == 0) {
            show(hexEscape(static_cast<unsigned char>(word.front())), 4);
            word.remove_prefix(1);
            continue;
        }
        const bool control = codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0);
        if (codePoint == '"' || codePoint == '\\') {
            show({'\\', static_cast<char>(codePoint)}, 2);
        } else if (codePoint == '\t') {
            show("\\t", 2);
        } else if (codePoint == '\n') {
            show("\\n", 2);
        } else if (codePoint == '\r') {
            show("\\r", 2);
        } else if (control) {
            std::string escapes;
            for (std::size_t i = 0; i < length; ++i)
                escapes += hexEscape(static_cast<unsigned char>(word[i]));
            show(escapes, 4 * length);
        } else {
            show(std::string(word.substr(0, length)), 1);
        }
        word.remove_prefix(length);
    }
    // A word cut keeps what fits before the "..." whole: an escape is never split.
    const bool cut = width > most || !word.empty();
    if (cut) {
        while (!shown.empty() && width > most - 3) {
            width -= shown.back().width;
            shown.pop_back();
        }
    }
    std::string text = "\"";
    for (const Shown& character : shown)
        text += character.text;
    if (cut)
        text += "...";
    text += '"';
    return text;
}

} // namespace pendulum::base
