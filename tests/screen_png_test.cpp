// The PNG picture of the screen: its size, its colours, and the reason when it cannot be
// written.
#include "png/screen_png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/palette.hpp"
#include "console/screen.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace pendulum::console;
using pendulum::png::encodePng;
using pendulum::png::writePng;

// The pixels lie packed, three bytes each, row by row from the top with no padding. In a picture
// 640 wide, pixel (3, 4) starts at byte (4 × 640 + 3) × 3 = 7689. Nothing checks the range of x
// and y.
struct DecodedPng {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

DecodedPng decode(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    // The format must be set between the two reading calls: the first fills in the file's own
    // format, and this one decides what libpng converts to and what PNG_IMAGE_SIZE yields.
    image.format = PNG_FORMAT_RGB;
    DecodedPng decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the index in at() relies on.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr));
    return decoded;
}

bool sameColour(Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST(Png, ShowsTheScreenAtItsResolutionInThePaletteColours) {
    for (int mode : {2, 3, 9, 12}) {
        SCOPED_TRACE(mode);
        Screen screen;
        screen.setMode(*findMode(mode));
        screen.point(3, 4, 12);
        screen.point(5, 6, 1);
        const DecodedPng png = decode(encodePng(screen));
        EXPECT_EQ(png.width, screen.width());
        EXPECT_EQ(png.height, screen.height());
        const auto& palette = standardPalette();
        // Colour 12 was drawn, but two-colour modes store it as 15, so their picture shows palette
        // entry 15.
        const Rgb expected = palette[screen.mode().colours == 2 ? 15 : 12];
        EXPECT_TRUE(sameColour(png.at(3, 4), expected));
        EXPECT_TRUE(sameColour(png.at(5, 6), palette[screen.pixel(5, 6)]));
        EXPECT_TRUE(sameColour(png.at(0, 0), Rgb{0, 0, 0}));
    }
    const auto& palette = standardPalette();
    EXPECT_TRUE(sameColour(palette[6], Rgb{0xAA, 0x55, 0x00}));
    EXPECT_TRUE(sameColour(palette[9], Rgb{0x55, 0x55, 0xFF}));
    EXPECT_TRUE(sameColour(palette[13], Rgb{0xFF, 0x55, 0xFF}));
}

TEST(Png, WritingToAnImpossiblePathThrowsWithTheReason) {
    const Screen screen;
    const pendulum::testing_support::TemporaryDirectory temporary("pendulum-png");
    // The parent folder does not exist, so opening the file must fail, and the message has to name
    // the path.
    const auto file = temporary.path() / "no such folder" / "screen.png";
    try {
        writePng(screen, file);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    const auto written = temporary.path() / "screen.png";
    writePng(screen, written);
    // A second encoding of the unchanged screen gives the length the file must have.
    EXPECT_EQ(std::filesystem::file_size(written), encodePng(screen).size());
}

} // namespace
