#include "png/screen_png.hpp"

#include <png.h>

#include <stdexcept>

#include "console/palette.hpp"
#include "console/screen.hpp"
#include "files/output_file.hpp"

namespace pendulum::png {
namespace {

struct Output {
    std::string bytes;
    bool outOfMemory = false;
};

void appendBytes(png_structp writer, png_bytep data, png_size_t length) {
    auto* out = static_cast<Output*>(png_get_io_ptr(writer));
    try {
        out->bytes.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        out->outOfMemory = true;
    }
    if (out->outOfMemory) png_error(writer, "out of memory");
}

void flushNothing(png_structp) {}

// Writes the image through libpng, which reports an error by jumping back here; nothing
// in this frame needs destroying when it does. False on failure.
bool encodeInto(png_structp writer, png_infop info, const console::Screen& screen, Output& out) {
    if (setjmp(png_jmpbuf(writer))) return false;
    png_set_write_fn(writer, &out, appendBytes, flushNothing);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(screen.width()),
                 static_cast<png_uint_32>(screen.height()), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    const auto& palette = console::standardPalette();
    for (int i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(writer, info, colours, 16);
    png_write_info(writer, info);
    // The framebuffer already holds one palette index per byte: its rows are the image rows.
    const std::uint8_t* pixels = screen.pixels().data();
    for (int y = 0; y < screen.height(); ++y)
        png_write_row(writer, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * screen.width()));
    png_write_end(writer, nullptr);
    return true;
}

} // namespace

std::string encodePng(const console::Screen& screen) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer) throw std::runtime_error("cannot encode the screen as PNG: libpng failed to start");
    png_infop info = png_create_info_struct(writer);
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        throw std::runtime_error("cannot encode the screen as PNG: libpng failed to start");
    }
    Output out;
    const bool encoded = encodeInto(writer, info, screen, out);
    png_destroy_write_struct(&writer, &info);
    if (!encoded) throw std::runtime_error("cannot encode the screen as PNG");
    return std::move(out.bytes);
}

void writePng(const console::Screen& screen, const std::filesystem::path& file) {
    const std::string bytes = encodePng(screen);
    // files::FileError is a std::runtime_error naming the file and the reason.
    files::OutputFile out(file.string());
    out.write(bytes);
    out.commit();
}

} // namespace pendulum::png
