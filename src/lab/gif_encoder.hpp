#pragma once
// The GIF89a file format for pictures of 16 colours: the header with its colour table, the
// looping extension, one graphics control and image per frame, and the trailer. Image data
// is LZW-coded with 4-bit pixels, a clear code first and again whenever the 4096 codes
// are used up, codes growing one bit as soon as the next new code would need it, and
// sub-blocks of 255 bytes, so the file holds the same bytes as giflib's encoder writes.
//
// Every write goes to the stream at once; a stream that takes fewer bytes than given
// throws std::runtime_error ("cannot write the GIF (<part>: Failed to write to given file)").
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "console/palette.hpp"

namespace pendulum::lab {

class GifEncoder {
public:
    static constexpr int colours = 16;

    explicit GifEncoder(std::FILE* out);

    // "GIF89a", the logical screen of `width` x `height` and its colour table.
    void header(int width, int height, const std::array<console::Rgb, colours>& palette);
    // The application extension NETSCAPE2.0 with a loop count of 0: loop for ever.
    void loopForever();
    // The graphics control of the next image: drawn over what is there, left in place, no
    // transparent colour, shown for `centiseconds` (0 to 65535).
    void frameControl(int centiseconds);
    // An image of `width` x `height` at (`left`, `top`) whose rows follow by putRow, each
    // `width` pixels of values 0 to 15; the last row ends the image's data.
    void beginImage(int left, int top, int width, int height);
    void putRow(const std::uint8_t* pixels);
    // ';', the end of the file.
    void trailer();

private:
    void write(const void* bytes, std::size_t count, const char* part);
    void putCode(int code);
    void putByte(std::uint8_t byte);
    void endImage();
    void clearCodes();

    std::FILE* out_;

    // The image being coded.
    int rowWidth_ = 0;
    int rowsLeft_ = 0;
    int current_ = -1;  // the code of the pixels read and not yet written; -1 before the first
    int nextCode_ = 0;  // the code the next new string gets
    int codeBits_ = 0;  // bits per code now
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
    std::array<std::uint8_t, 256> block_{}; // a sub-block: its length, then its bytes
    std::vector<std::uint8_t> data_;        // the image's coded bytes not yet written

    // The code of each string read so far followed by a pixel: strings_[code * 16 + pixel],
    // 0 for none (no string's code is below 18). The tables hold the codes made since the
    // last clear code, so a frame that needs few codes touches little memory.
    std::vector<std::uint16_t> strings_;
    // The strings of one pixel repeated, which most of a screen is: runs_[p][k] is the
    // code of k + 1 pixels p. runOf_[code] is the pixel that code's string repeats (none:
    // 0xFF) and runLength_[code] how many times, so a run is taken in one step as far as
    // the stored strings go, with the codes the lookups pixel by pixel would give.
    std::array<std::vector<std::uint16_t>, colours> runs_;
    std::vector<std::uint8_t> runOf_;
    std::vector<std::uint16_t> runLength_;
};

} // namespace pendulum::lab
