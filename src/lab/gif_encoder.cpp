#include "lab/gif_encoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/assertion.hpp"

namespace pendulum::lab {

namespace {

constexpr int pixelBits = 4;
constexpr int clearCode = 1 << pixelBits;
constexpr int endCode = clearCode + 1;
constexpr int firstStringCode = endCode + 1;
constexpr int lastCode = 4095; // codes have at most 12 bits
// Coded bytes held before they are written: whole sub-blocks, a few of them.
constexpr std::size_t heldBytes = 64 * 1024;

void putWord(std::uint8_t*& at, int value) {
    *at++ = static_cast<std::uint8_t>(value & 0xFF);
    *at++ = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

// How many of the `most` pixels from `at` are `pixel`, eight compared at a time.
int runOfPixel(const std::uint8_t* at, int most, std::uint8_t pixel) {
    const std::uint64_t repeated = 0x0101010101010101u * pixel;
    int taken = 0;
    for (; taken + 8 <= most; taken += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, at + taken, sizeof eight);
        if (const std::uint64_t differs = eight ^ repeated; differs != 0) {
            const int zeros = std::endian::native == std::endian::little ? std::countr_zero(differs)
                                                                         : std::countl_zero(differs);
            return taken + zeros / 8;
        }
    }
    while (taken < most && at[taken] == pixel) ++taken;
    return taken;
}

} // namespace

GifEncoder::GifEncoder(std::FILE* out) : out_(out) {
    // Room for every code, so that the tables never move while a row is coded.
    strings_.reserve(std::size_t{lastCode + 1} * colours);
    runOf_.reserve(lastCode + 1);
    runLength_.reserve(lastCode + 1);
}

void GifEncoder::write(const void* bytes, std::size_t count, const char* part) {
    if (count > 0 && std::fwrite(bytes, 1, count, out_) != count)
        throw std::runtime_error(std::string("cannot write the GIF (") + part +
                                 ": Failed to write to given file)");
}

void GifEncoder::header(int width, int height, const std::array<console::Rgb, colours>& palette) {
    std::uint8_t bytes[13 + 3 * colours] = {'G', 'I', 'F', '8', '9', 'a'};
    std::uint8_t* at = bytes + 6;
    putWord(at, width);
    putWord(at, height);
    // A global colour table of 2^4 entries, 4 bits of colour resolution, not sorted.
    *at++ = 0x80 | (pixelBits - 1) << 4 | (pixelBits - 1);
    *at++ = 0; // background colour
    *at++ = 0; // no aspect ratio given
    for (const console::Rgb& colour : palette) {
        *at++ = colour.r;
        *at++ = colour.g;
        *at++ = colour.b;
    }
    write(bytes, sizeof bytes, "screen");
}

void GifEncoder::loopForever() {
    static const std::uint8_t bytes[] = {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                         'E', '2',  '.', '0', 3,  1,   0,   0,   0};
    write(bytes, sizeof bytes, "loop");
}

void GifEncoder::frameControl(int centiseconds) {
    const int delay = std::clamp(centiseconds, 0, 65535);
    // Disposal 1 (leave the image in place), no user input, no transparent colour.
    const std::uint8_t bytes[] = {'!',  0xF9, 4, 1 << 2, static_cast<std::uint8_t>(delay & 0xFF),
                                  static_cast<std::uint8_t>(delay >> 8), 0xFF, 0};
    write(bytes, sizeof bytes, "frame");
}

void GifEncoder::beginImage(int left, int top, int width, int height) {
    PENDULUM_ASSERT(width > 0 && height > 0 && rowsLeft_ == 0);
    std::uint8_t bytes[11] = {','};
    std::uint8_t* at = bytes + 1;
    putWord(at, left);
    putWord(at, top);
    putWord(at, width);
    putWord(at, height);
    *at++ = 0;         // no local colour table, not interlaced
    *at++ = pixelBits; // the LZW code size
    write(bytes, sizeof bytes, "frame");

    rowWidth_ = width;
    rowsLeft_ = height;
    current_ = -1;
    bits_ = 0;
    bitCount_ = 0;
    block_[0] = 0;
    data_.clear();
    clearCodes();
    putCode(clearCode);
}

void GifEncoder::clearCodes() {
    strings_.assign(std::size_t{firstStringCode} * colours, 0);
    runOf_.assign(firstStringCode, 0xFF);
    runLength_.assign(firstStringCode, 0);
    for (int pixel = 0; pixel < colours; ++pixel) {
        runs_[static_cast<std::size_t>(pixel)].assign(1, static_cast<std::uint16_t>(pixel));
        runOf_[static_cast<std::size_t>(pixel)] = static_cast<std::uint8_t>(pixel);
        runLength_[static_cast<std::size_t>(pixel)] = 1;
    }
    nextCode_ = firstStringCode;
    codeBits_ = pixelBits + 1;
}

void GifEncoder::putRow(const std::uint8_t* pixels) {
    PENDULUM_ASSERT(rowsLeft_ > 0);
    int i = 0;
    int current = current_;
    if (current < 0) current = pixels[i++];
    std::uint16_t* const strings = strings_.data();
    std::uint8_t* const runOf = runOf_.data();
    std::uint16_t* const runLength = runLength_.data();
    while (i < rowWidth_) {
        const int pixel = pixels[i];
        PENDULUM_ASSERT(pixel < colours);
        if (runOf[current] == pixel) {
            // The string is the pixel repeated: the run goes on to the longest stored
            // string of it that the row's pixels match.
            const std::vector<std::uint16_t>& run = runs_[static_cast<std::size_t>(pixel)];
            const int length = runLength[current];
            const int most = std::min(rowWidth_ - i, static_cast<int>(run.size()) - length);
            if (const int taken = runOfPixel(pixels + i, most, static_cast<std::uint8_t>(pixel)); taken > 0) {
                current = run[static_cast<std::size_t>(length + taken - 1)];
                i += taken;
                continue;
            }
        }
        ++i;
        const std::uint32_t entry = static_cast<std::uint32_t>(current) * colours + static_cast<std::uint32_t>(pixel);
        if (const int longer = strings[entry]; longer != 0) {
            current = longer;
            continue;
        }
        putCode(current);
        if (nextCode_ >= lastCode) {
            // The table is full: it starts again, and the decoder is told so.
            putCode(clearCode);
            clearCodes();
        } else {
            const int made = nextCode_++;
            strings[entry] = static_cast<std::uint16_t>(made);
            strings_.resize(strings_.size() + colours); // the new string's own entries, none yet
            if (runOf[current] == pixel) {
                // One pixel more than the longest run of it so far.
                PENDULUM_ASSERT(runLength[current] == runs_[static_cast<std::size_t>(pixel)].size());
                runs_[static_cast<std::size_t>(pixel)].push_back(static_cast<std::uint16_t>(made));
                runOf_.push_back(static_cast<std::uint8_t>(pixel));
                runLength_.push_back(static_cast<std::uint16_t>(runLength[current] + 1));
            } else {
                runOf_.push_back(0xFF);
                runLength_.push_back(0);
            }
        }
        current = pixel;
    }
    current_ = current;
    if (--rowsLeft_ == 0) endImage();
}

void GifEncoder::putCode(int code) {
    bits_ |= static_cast<std::uint32_t>(code) << bitCount_;
    bitCount_ += codeBits_;
    while (bitCount_ >= 8) {
        putByte(static_cast<std::uint8_t>(bits_ & 0xFF));
        bits_ >>= 8;
        bitCount_ -= 8;
    }
    // The codes grow a bit once the next new code no longer fits.
    if (nextCode_ >= (1 << codeBits_) && codeBits_ < 12) ++codeBits_;
}

void GifEncoder::putByte(std::uint8_t byte) {
    if (block_[0] == 255) {
        data_.insert(data_.end(), block_.begin(), block_.end());
        block_[0] = 0;
        if (data_.size() >= heldBytes) {
            write(data_.data(), data_.size(), "frame");
            data_.clear();
        }
    }
    block_[++block_[0]] = byte;
}

void GifEncoder::endImage() {
    putCode(current_);
    putCode(endCode);
    if (bitCount_ > 0) putByte(static_cast<std::uint8_t>(bits_ & 0xFF)); // fewer than 8 bits stay
    if (block_[0] != 0) data_.insert(data_.end(), block_.begin(), block_.begin() + block_[0] + 1);
    data_.push_back(0); // the empty sub-block that ends the image's data
    write(data_.data(), data_.size(), "frame");
    data_.clear();
}

void GifEncoder::trailer() {
    static const std::uint8_t end = ';';
    write(&end, 1, "close");
}

} // namespace pendulum::lab
