/*
 * Decides, from locale and terminal type strings handed in by the caller, which characters and
 * block glyphs to draw with and whether a full-screen program can run, taking null and empty
 * strings alike as not given.
 */
#include "hosts/terminal/terminal_type.hpp"

#include <cctype>
#include <string>
#include <string_view>

namespace pendulum::hosts::terminal {

namespace {

bool given(const char* value) { return value != nullptr && *value != '\0'; }

// "UTF-8" or "utf8", in any case, as the locale name's character set.
bool namesUtf8(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view set = name.substr(dot + 1);
    // Drops a modifier: "de_DE.UTF-8@euro" leaves "UTF-8". Without an "@", find gives npos and the
    // whole rest stays.
    set = set.substr(0, set.find('@'));
    std::string letters;
    for (const char c : set)
        if (c != '-' && c != '_') letters += char(std::tolower(static_cast<unsigned char>(c)));
    return letters == "utf8";
}

} // namespace

Charset charsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* name = given(lcAll) ? lcAll : given(lcCtype) ? lcCtype : given(lang) ? lang : nullptr;
    return name != nullptr && namesUtf8(name) ? Charset::utf8 : Charset::ascii;
}

GlyphSet glyphSetOfTerminal(const char* term) {
    return given(term) && std::string_view(term) == "linux" ? GlyphSet::half : GlyphSet::quadrant;
}

bool cannotAddressCursor(const char* term) {
    if (given(term) && std::string_view(term) == "dumb") return true;
    // -1, for a null, empty or unknown type, is not 0 and so gives false.
    return terminfoCursorAddressing(term) == 0;
}

} // namespace pendulum::hosts::terminal
