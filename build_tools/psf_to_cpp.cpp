// Converts PSF1 console fonts into a C++ source file holding one code page 437 glyph
// table per cell height, and the function `pendulum::console::glyph` that reads them.
//
// Usage: psf_to_cpp [--report] OUTPUT.cpp FONT.psf...
//
// Every font's Unicode table names the code points each glyph shows; the converter picks,
// for every code page 437 character, the glyph of its code point (or of a look-alike code
// point). Several fonts of one height combine: a character missing from the first is
// taken from the next. A character no font has gets a blank glyph (--report lists those
// on standard error). A font without a Unicode table is taken to be in code page 437
// order already.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/cp437.hpp"

namespace {

constexpr unsigned char psf1Magic0 = 0x36;
constexpr unsigned char psf1Magic1 = 0x04;
constexpr unsigned psf1Mode512 = 0x01;    // 512 glyphs instead of 256
constexpr unsigned psf1ModeHasTab = 0x02; // a Unicode table follows the glyphs
constexpr unsigned psf1ModeHasSeq = 0x04; // the table may hold sequences
constexpr std::uint16_t tableSeparator = 0xFFFF; // ends the entries of one glyph
constexpr std::uint16_t sequenceStart = 0xFFFE;  // the glyph's sequences follow

// Code points of code page 437 that fonts often name differently, with the look-alike.
struct LookAlike {
    char32_t codePoint, alternative;
};
constexpr LookAlike lookAlikes[] = {
    {0x25BA, 0x25B6}, // black right-pointing pointer: triangle
    {0x25C4, 0x25C0}, // black left-pointing pointer: triangle
};

using Glyph = std::vector<std::uint8_t>; // one byte per pixel row, leftmost pixel in bit 7

struct Font {
    int height = 0;
    std::vector<std::optional<Glyph>> cp437Glyphs; // 256 entries, empty where none
};

[[noreturn]] void fail(const std::string& file, const std::string& reason) {
    throw std::runtime_error(file + ": " + reason);
}

Font readPsf1(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(file, "cannot open the font file");
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 4 || bytes[0] != psf1Magic0 || bytes[1] != psf1Magic1)
        fail(file, "not a PSF1 font (an uncompressed .psf file is expected)");
    const unsigned mode = bytes[2];
    const int height = bytes[3];
    if (height < 1 || height > 32) fail(file, "unsupported glyph height " + std::to_string(height));
    const std::size_t glyphCount = (mode & psf1Mode512) ? 512 : 256;
    const std::size_t glyphBytes = glyphCount * static_cast<std::size_t>(height);
    if (bytes.size() < 4 + glyphBytes) fail(file, "the file ends inside the glyph data");

    // Code point -> glyph index; the first glyph naming a code point wins.
    std::map<char32_t, std::size_t> glyphOf;
    if (mode & psf1ModeHasTab) {
        std::size_t pos = 4 + glyphBytes;
        for (std::size_t index = 0; index < glyphCount; ++index) {
            bool inSequences = false;
            for (;;) {
                if (pos + 2 > bytes.size())
                    fail(file, "the Unicode table ends before glyph " + std::to_string(index));
                const auto entry = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
                pos += 2;
                if (entry == tableSeparator) break;
                if (entry == sequenceStart) {
                    if (!(mode & psf1ModeHasSeq))
                        fail(file, "a sequence in the Unicode table of a font without sequences");
                    inSequences = true; // sequences combine several code points: not used
                    continue;
                }
                if (!inSequences) glyphOf.emplace(entry, index);
            }
        }
    } else {
        for (std::size_t code = 0; code < 256; ++code)
            glyphOf.emplace(pendulum::console::cp437ToUnicode(static_cast<std::uint8_t>(code)), code);
    }

    auto findGlyph = [&](char32_t codePoint) {
        auto found = glyphOf.find(codePoint);
        for (const LookAlike& alike : lookAlikes)
            if (found == glyphOf.end() && alike.codePoint == codePoint)
                found = glyphOf.find(alike.alternative);
        return found;
    };

    Font font;
    font.height = height;
    for (int code = 0; code < 256; ++code) {
        const char32_t codePoint = pendulum::console::cp437ToUnicode(static_cast<std::uint8_t>(code));
        const auto found = findGlyph(codePoint);
        if (found == glyphOf.end()) {
            font.cp437Glyphs.emplace_back();
            continue;
        }
        const std::size_t start = 4 + found->second * static_cast<std::size_t>(height);
        font.cp437Glyphs.emplace_back(Glyph(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(start + height)));
    }
    return font;
}

// Characters that are blank anyway: no glyph needed.
bool isBlank(int code) { return code == 0 || code == 0x20 || code == 0xFF; }

std::string emit(const std::vector<Font>& fonts) {
    std::ostringstream out;
    out << "// Generated by psf_to_cpp from the console fonts; do not edit.\n"
           "#include <cstdint>\n\n"
           "#include \"console/font.hpp\"\n\n"
           "namespace pendulum::console {\nnamespace {\n\n";
    for (const Font& font : fonts) {
        out << "constexpr std::uint8_t font" << font.height << "[256][" << font.height << "] = {\n";
        for (int code = 0; code < 256; ++code) {
            out << "    {";
            for (int row = 0; row < font.height; ++row) {
                char hex[8];
                const auto& glyph = font.cp437Glyphs[code];
                std::snprintf(hex, sizeof hex, "0x%02X", glyph ? (*glyph)[row] : 0);
                out << (row ? ", " : "") << hex;
            }
            out << "}, // " << code << "\n";
        }
        out << "};\n\n";
    }
    out << "constexpr std::uint8_t blankGlyph[32] = {};\n\n"
           "} // namespace\n\n"
           "const std::uint8_t* glyph(int cellHeight, std::uint8_t code) {\n"
           "    switch (cellHeight) {\n";
    for (const Font& font : fonts)
        out << "    case " << font.height << ": return font" << font.height << "[code];\n";
    out << "    default: return blankGlyph;\n"
           "    }\n"
           "}\n\n"
           "} // namespace pendulum::console\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool report = false;
    if (!args.empty() && args.front() == "--report") {
        report = true;
        args.erase(args.begin());
    }
    if (args.size() < 2) {
        std::cerr << "usage: psf_to_cpp [--report] OUTPUT.cpp FONT.psf...\n";
        return 2;
    }
    try {
        std::vector<Font> fonts; // one per height, in the order of their first file
        for (std::size_t i = 1; i < args.size(); ++i) {
            Font font = readPsf1(args[i]);
            Font* combined = nullptr;
            for (Font& other : fonts)
                if (other.height == font.height) combined = &other;
            if (!combined) {
                fonts.push_back(std::move(font));
                continue;
            }
            for (int code = 0; code < 256; ++code)
                if (!combined->cp437Glyphs[code]) combined->cp437Glyphs[code] = font.cp437Glyphs[code];
        }
        if (report) {
            for (const Font& font : fonts) {
                std::cerr << "height " << font.height << ": without a glyph:";
                for (int code = 0; code < 256; ++code)
                    if (!font.cp437Glyphs[code] && !isBlank(code)) std::cerr << ' ' << code;
                std::cerr << '\n';
            }
        }
        const std::string text = emit(fonts);
        std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) throw std::runtime_error(args[0] + ": cannot write the generated source");
    } catch (const std::exception& e) {
        std::cerr << "psf_to_cpp: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
