// `pendulum capture`: the GIF's frames are the headless screens of their passes, shown at
// 4:3, with the console's palette, changed rectangles after the first and a steady pace.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/palette.hpp"
#include "lab/capture.hpp"
#include "lab/gif_encoder.hpp"
#include "lab/gif_writer.hpp"
#include "support/program_process.hpp"
#include "support/temporary_directory.hpp"
#include "tools/video_settings.hpp"

namespace {

using namespace pendulum;
using testing_support::fileText;
using testing_support::runPendulum;

struct Picture {
    int width = 0, height = 0;
    std::vector<console::Rgb> pixels;
    // The sizes are compared first, which keeps the index into the other picture in range, as both
    // hold width times height pixels.
    bool operator==(const Picture& other) const {
        if (width != other.width || height != other.height)
            return false;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i].r != other.pixels[i].r || pixels[i].g != other.pixels[i].g ||
                pixels[i].b != other.pixels[i].b)
                return false;
        return true;
    }
};

Picture readPng(const std::string& bytes) {
    png_image image{};
    // libpng's simplified reader refuses an image whose version is not set beforehand.
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()), 0);
    // The format is chosen between the two calls: the first one reads the header and fills in the
    // size, the second converts the pixels to this format.
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(std::size_t(image.width) * image.height);
    // The pixels are written straight into the vector, so Rgb has to be exactly three bytes in the
    // order red, green, blue. A row stride of 0 means rows without gaps.
    EXPECT_NE(png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr), 0);
    return picture;
}

// The screen's picture with each row shown as often as at 4:3.
Picture shownAtFourByThree(const Picture& screen) {
    Picture shown;
    shown.width = screen.width;
    shown.height = lab::shownHeightOf(screen.width, screen.height);
    for (int y = 0; y < shown.height; ++y) {
        // Each output row copies one whole screen row, so a row appears several times when the
        // shown height is larger. The heights come from the lab's own functions; the tests check
        // them against fixed numbers through the size of the GIF.
        const int row = lab::screenRowOf(y, screen.height, shown.height);
        shown.pixels.insert(shown.pixels.end(), screen.pixels.begin() + row * screen.width,
                            screen.pixels.begin() + (row + 1) * screen.width);
    }
    return shown;
}

// The rectangle is the part of the canvas the frame redraws, and the delay is in hundredths of a
// second, as GIF stores it.
struct Frame {
    GifImageDesc rectangle;
    int delay;
};

struct Animation {
    int width = 0, height = 0;
    std::vector<Frame> frames;
    std::vector<Picture> pictures; // what each frame shows, drawn over the ones before
    bool loops = false;
};

Animation readGif(const std::string& file) {
    int error = 0;
    // giflib's close function wants a place for its error code, hence the wrapper as deleter. It
    // runs on every return, also after a failed read.
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(
        DGifOpenFileName(file.c_str(), &error), [](GifFileType* g) {
            int ignored = 0;
            DGifCloseFile(g, &ignored);
        });
    Animation animation;
    // The failure is recorded and an animation without frames returned, so the caller's check of
    // the frame count fails too.
    if (!gif || DGifSlurp(gif.get()) != GIF_OK) {
        ADD_FAILURE() << "cannot read " << file;
        return animation;
    }
    animation.width = gif->SWidth;
    animation.height = gif->SHeight;
    EXPECT_NE(gif->SColorMap, nullptr);
    const ColorMapObject* map = gif->SColorMap;
    // The frames are decoded below with this shared colour table, so its entries must be the
    // console's 16 colours in the console's order.
    EXPECT_EQ(map->ColorCount, 16);
    for (int i = 0; i < 16; ++i) {
        const console::Rgb expected = console::standardPalette()[std::size_t(i)];
        EXPECT_EQ(map->Colors[i].Red, expected.r);
        EXPECT_EQ(map->Colors[i].Green, expected.g);
        EXPECT_EQ(map->Colors[i].Blue, expected.b);
    }
    // The loop count comes before the first frame, so giflib keeps it with that frame.
    const SavedImage* first = gif->ImageCount > 0 ? &gif->SavedImages[0] : nullptr;
    for (int e = 0; first != nullptr && e < first->ExtensionBlockCount; ++e) {
        const ExtensionBlock& block = first->ExtensionBlocks[e];
        // The loop count is a block of its own behind the 11-byte identifier, so a following block
        // must exist before it is read.
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::string(reinterpret_cast<char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
            e + 1 < first->ExtensionBlockCount) {
            const ExtensionBlock& loop = first->ExtensionBlocks[e + 1];
            // The block holds the number 1 and then a 16-bit count, low byte first. A count of 0
            // means endless repetition.
            animation.loops = loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 &&
                              loop.Bytes[2] == 0;
        }
    }
    Picture canvas;
    canvas.width = gif->SWidth;
    canvas.height = gif->SHeight;
    canvas.pixels.resize(std::size_t(canvas.width) * canvas.height);
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif.get(), f, &control);
        // Drawing each frame over the last canvas is right only with this disposal mode; any other
        // would call for clearing or restoring the rectangle first.
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        animation.frames.push_back({image.ImageDesc, control.DelayTime});
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
                // Raster bytes are counted in the rectangle's width, canvas pixels in the full
                // width. The first pixel of a rectangle at left 5, top 7 on a 640-wide canvas
                // lands at 7 * 640 + 5 = 4485.
                canvas.pixels[std::size_t(d.Top + y) * canvas.width + d.Left + x] = {
                    c.Red, c.Green, c.Blue};
            }
        // The whole canvas is copied after each frame, so a picture can be compared with a full
        // screen even when its frame held a small rectangle.
        animation.pictures.push_back(canvas);
    }
    return animation;
}

TEST(GifWriter, AStreamThatRefusesWritesFailsTheStartAndLeavesNothingOpen) {
    // A stream open only for reading: giflib's first write, the screen's description,
    // fails inside the constructor (the sanitizer build sees any encoder left behind).
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> readOnly(std::fopen("/dev/null", "r"),
                                                            std::fclose);
    ASSERT_NE(readOnly, nullptr);
    try {
        pendulum::lab::GifWriter writer(readOnly.get(), 640, 200);
        FAIL() << "the writer started on a stream that refuses writes";
    } catch (const std::runtime_error& error) {
        // The text pins both the step that failed, the screen description, and giflib's own reason
        // for it.
        EXPECT_STREQ(error.what(), "cannot write the GIF (screen: Failed to write to given file)");
    }
}

// The encoder writes what giflib's writes, byte for byte: pictures of one colour (long
// strings), of random colours (the code table full and cleared many times over, codes of
// every width), of runs of every length, a pixel, a column, small and large rectangles
// and every delay.
TEST(GifEncoder, WritesTheBytesGiflibWrites) {
    struct Image {
        int left, top, width, height, delay;
        std::vector<std::uint8_t> pixels;
    };
    // The fixed seed and the generator's sequence, which the C++ standard prescribes, give the
    // same pictures on every run, so a difference can be reproduced.
    std::mt19937 random(18);
    // The last argument picks the content: 0 one colour, 1 random pixels, 2 a regular pattern, 3
    // long runs.
    const auto image = [&](int left, int top, int width, int height, int delay, int kind) {
        Image made{left, top, width, height, delay, std::vector<std::uint8_t>(std::size_t(width) * height)};
        std::uint8_t runColour = 0;
        std::size_t runLeft = 0;
        for (std::size_t i = 0; i < made.pixels.size(); ++i) {
            // The test is made before the decrement, and at 0 the counter is set anew at once, so
            // its wrap does no harm. A drawn value of 0 gives a run of one pixel, 2999 a run of
            // 3000.
            if (runLeft-- == 0) { // runs of 1 to 3000 pixels of one colour, across rows
                runColour = std::uint8_t(random() % 16);
                runLeft = random() % 3000;
            }
            // Pattern 2 paints 7 of every 21 pixels in colour 15 and the others in bands of 40:
            // pixel 21 gets 15 because 21 / 7 = 3, while pixel 50 gets 50 / 40 = 1.
            made.pixels[i] = kind == 0   ? 0
                             : kind == 1 ? std::uint8_t(random() % 16)
                             : kind == 2 ? std::uint8_t(i / 7 % 3 == 0 ? 15 : i % 640 / 40 % 16)
                                         : runColour;
        }
        return made;
    };
    // The list holds the edge cases: a delay of 70000 that does not fit in 16 bits, a rectangle of
    // 4000 rows on a screen of 480, and a file without images, which is just header, loop block
    // and trailer.
    const struct {
        int width, height;
        std::vector<Image> images;
    } files[] = {
        {640, 480, {image(0, 0, 640, 480, 2, 0), image(0, 0, 640, 480, 3, 1),
                    image(5, 7, 1, 1, 0, 1), image(639, 0, 1, 480, 65535, 2),
                    image(100, 200, 37, 3, 70000, 1), image(0, 0, 640, 480, 4, 2),
                    image(0, 0, 640, 480, 5, 3), image(1, 2, 3, 4000, 6, 3)}},
        {720, 540, {image(0, 0, 720, 540, 2, 1), image(3, 4, 255, 2, 2, 1)}},
        {640, 480, {}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.images.size());
        char* buffer = nullptr;
        std::size_t length = 0;
        std::FILE* stream = open_memstream(&buffer, &length);
        ASSERT_NE(stream, nullptr);
        lab::GifEncoder encoder(stream);
        // The calls follow the order of the file's blocks: header, loop block, then for each image
        // its control block, its description and exactly as many rows as its height, and the
        // trailer last.
        encoder.header(file.width, file.height, console::standardPalette());
        encoder.loopForever();
        for (const Image& i : file.images) {
            encoder.frameControl(i.delay);
            encoder.beginImage(i.left, i.top, i.width, i.height);
            for (int y = 0; y < i.height; ++y) encoder.putRow(i.pixels.data() + std::size_t(y) * i.width);
        }
        encoder.trailer();
        // A memory stream makes its buffer and length valid only on a flush or close, so the bytes
        // are copied after this. The buffer then belongs to the caller and is freed below.
        std::fclose(stream);
        const std::string encoded(buffer, length);
        std::free(buffer);

        std::string expected;
        int error = 0;
        // giflib hands its output to this callback, which appends it to the string passed as user
        // data. Returning the full count reports that everything was written.
        GifFileType* gif = EGifOpen(&expected, [](GifFileType* g, const GifByteType* bytes, int count) {
            static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(bytes), std::size_t(count));
            return count;
        }, &error);
        ASSERT_NE(gif, nullptr);
        // This has to precede the screen description, which writes the signature; otherwise giflib
        // would choose the older version, as it knows of no extension yet.
        EGifSetGifVersion(gif, true);
        GifColorType colours[16];
        for (std::size_t c = 0; c < 16; ++c)
            colours[c] = {console::standardPalette()[c].r, console::standardPalette()[c].g,
                          console::standardPalette()[c].b};
        ColorMapObject* map = GifMakeMapObject(16, colours);
        // The 4 is the colour resolution in bits, matching 16 colours. giflib keeps its own copy
        // of the map, so ours can be freed right after.
        EXPECT_EQ(EGifPutScreenDesc(gif, file.width, file.height, 4, 0, map), GIF_OK);
        GifFreeMapObject(map);
        static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType loopForever[] = {1, 0, 0};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, sizeof application, application);
        EGifPutExtensionBlock(gif, sizeof loopForever, loopForever);
        EGifPutExtensionTrailer(gif);
        for (const Image& i : file.images) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSE_DO_NOT;
            // The delay field has 16 bits, so 70000 is expected as 65535. The encoder above got
            // the uncapped number and has to limit it itself.
            control.DelayTime = std::min(i.delay, 65535);
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension), GIF_OK);
            // No interlacing and no colour table of its own: the image uses the shared one.
            EXPECT_EQ(EGifPutImageDesc(gif, i.left, i.top, i.width, i.height, false, nullptr), GIF_OK);
            std::vector<GifByteType> row(std::size_t(i.width));
            for (int y = 0; y < i.height; ++y) {
                // EGifPutLine takes a pointer to changeable pixels, so it gets a copy of the row
                // and the test's picture stays constant.
                std::copy_n(i.pixels.begin() + std::ptrdiff_t(y) * i.width, i.width, row.begin());
                EXPECT_EQ(EGifPutLine(gif, row.data(), i.width), GIF_OK);
            }
        }
        // Closing writes the trailer byte, so the expected text is complete only from here on.
        EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
        // Equal lengths are required first, because the search for the first difference runs over
        // the expected bytes as far as the encoded ones reach.
        ASSERT_EQ(encoded.size(), expected.size());
        // Comparing to a bool keeps a failure readable: it prints one offset instead of two binary
        // files.
        EXPECT_TRUE(encoded == expected) << "the first difference at byte "
                                         << std::mismatch(encoded.begin(), encoded.end(), expected.begin()).first - encoded.begin();
    }
}

TEST(Capture, FramesAreTheHeadlessScreensOfTheirPassesShownAtFourByThree) {
    struct Case {
        std::string adapter;
        int code;
        int width, height; // of the GIF
    };
    const std::vector<Case> cases = {
        {"vga", 3, 640, 480}, {"ega", 2, 640, 480}, {"cga", 1, 640, 480}, {"hercules", 4, 720, 540}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        // A fresh directory for each adapter keeps the video.dat and pictures of one case from
        // reaching the next.
        testing_support::TemporaryDirectory dir("pendulum-capture");
        // 25 passes are no multiple of 10, so the test also shows that the last five passes add no
        // frame.
        const auto captured = runPendulum(dir.path(), {"capture", "--passes", "25", "--every", "10",
                                                       "--adapter", c.adapter, "-o", "run.gif",
                                                       "--velocity", "8"});
        ASSERT_EQ(captured.status, 0) << captured.err;
        const Animation animation = readGif((dir.path() / "run.gif").string());
        EXPECT_EQ(animation.width, c.width);
        EXPECT_EQ(animation.height, c.height);
        EXPECT_TRUE(animation.loops);
        ASSERT_EQ(animation.frames.size(), 2u); // after passes 10 and 20

        // The same run in the headless program, calibrated as the capture is.
        dir.write("video.dat", tools::formatVideoFile({float(c.code), lab::captureXScale}));
        // The waits of 9 and 10 place the pictures after passes 10 and 20, the same passes as the
        // two frames; off by one, different moments of the motion would be compared.
        const auto shown = runPendulum(
            dir.path(), {"--headless", "--script", "-", "--adapter", c.adapter, "--velocity", "8"},
            "idle 9\nscreen pass10.png\nidle 10\nscreen pass20.png\n");
        ASSERT_EQ(shown.status, 0) << shown.err;
        const Picture pass10 = readPng(fileText(dir.path() / "pass10.png"));
        const Picture pass20 = readPng(fileText(dir.path() / "pass20.png"));
        // The first frame has nothing to build on and must fill the whole canvas.
        const GifImageDesc& first = animation.frames[0].rectangle;
        EXPECT_EQ(first.Left, 0);
        EXPECT_EQ(first.Top, 0);
        EXPECT_EQ(first.Width, c.width);
        EXPECT_EQ(first.Height, c.height);
        EXPECT_TRUE(animation.pictures[0] == shownAtFourByThree(pass10));
        EXPECT_TRUE(animation.pictures[1] == shownAtFourByThree(pass20));
        // The second frame holds only what changed: the pendulums and the trace.
        const GifImageDesc& second = animation.frames[1].rectangle;
        // Full frames would pass the picture comparison just as well, so the saving is checked by
        // area: for VGA below 640 * 480 / 2 = 153600 pixels.
        EXPECT_LT(second.Width * second.Height, c.width * c.height / 2);
    }
}

TEST(Capture, EachFrameIsShownForKSixtiethsOfASecond) {
    // Hundredths of a second, rounded where each frame ends, so the time adds up.
    EXPECT_EQ(lab::frameDelay(1, 2), 3);
    // Frames of two passes end at 3.33, 6.67 and 10 hundredths, rounded 3, 7 and 10, so the delays
    // are 3, 4 and 3.
    EXPECT_EQ(lab::frameDelay(2, 2), 4);
    EXPECT_EQ(lab::frameDelay(3, 2), 3);
    EXPECT_EQ(lab::frameDelay(1, 3), 5);
    // A sixtieth of a second is too short for GIF viewers: two hundredths is the least.
    for (int frame = 1; frame <= 6; ++frame)
        EXPECT_EQ(lab::frameDelay(frame, 1), 2);
    // Six passes last exactly 10 hundredths: the seventh frame runs from 60 to 70.
    EXPECT_EQ(lab::frameDelay(7, 6), 10);
    // Rounding each delay separately would give 600 times 3 = 1800 and the animation would run too
    // fast.
    int total = 0;
    for (int frame = 1; frame <= 600; ++frame)
        total += lab::frameDelay(frame, 2);
    EXPECT_EQ(total, 2000); // 600 frames of 2/60 s: 20 s

    testing_support::TemporaryDirectory dir("pendulum-capture");
    // Without --every each pass is a frame, so nine passes give nine frames.
    const auto run = runPendulum(dir.path(), {"capture", "--passes", "9", "-o", "run.gif"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Animation animation = readGif((dir.path() / "run.gif").string());
    ASSERT_EQ(animation.frames.size(), 9u);
    // frameDelay counts frames from 1, the vector from 0.
    for (std::size_t f = 0; f < 9; ++f)
        EXPECT_EQ(animation.frames[f].delay, lab::frameDelay(std::int64_t(f) + 1, 1));
}

TEST(Capture, AnOverflowEndsTheAnimationWithTheFramesSoFar) {
    testing_support::TemporaryDirectory dir("pendulum-capture");
    const auto run = runPendulum(
        dir.path(), {"capture", "--passes", "100", "-o", "run.gif", "--velocity", "150"});
    // The run counts as failed, but the GIF must still be finished properly: the overflow comes in
    // pass 4, so the frames of passes 1 to 3 can be read back.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pass 4: Overflow (error 6)"), std::string::npos) << run.err;
    EXPECT_EQ(readGif((dir.path() / "run.gif").string()).frames.size(), 3u);
}

// An animation without a frame is no GIF a viewer opens: such a command line is refused
// and nothing is written.
TEST(Capture, FewerPassesThanOneFrameAreABadCommandLine) {
    testing_support::TemporaryDirectory dir("pendulum-capture");
    const auto refused =
        runPendulum(dir.path(), {"capture", "--passes", "4", "--every", "5", "-o", "run.gif"});
    // Status 2 marks a refused command line, unlike the 1 of a run that fails on its way.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--passes 4 is fewer than one frame of --every 5 passes"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "run.gif"));

    // Five passes with a frame every five is the smallest accepted case, which fixes the limit
    // from the other side.
    const auto one =
        runPendulum(dir.path(), {"capture", "--passes", "5", "--every", "5", "-o", "run.gif"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(readGif((dir.path() / "run.gif").string()).frames.size(), 1u);
}

} // namespace
