// The screen's PNG where there is no libpng: the browser's compiler, which has it only as
// a port downloaded at build time. Writing a picture reports that this build cannot; the
// page saves its pictures through the canvas instead.
#include "png/screen_png.hpp"

#include <stdexcept>

namespace pendulum::png {

namespace {
[[noreturn]] void unavailable() {
    throw std::runtime_error("this build of the program cannot write PNG pictures");
}
} // namespace

void writePng(const console::Screen&, const std::filesystem::path&) { unavailable(); }

std::string encodePng(const console::Screen&) { unavailable(); }

} // namespace pendulum::png
