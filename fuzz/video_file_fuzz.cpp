// video.dat reader: any bytes either give two numbers or a numbered error, never a crash.
// Whatever was read formats into a line that reads back without an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/errors.hpp"
#include "tools/video_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pendulum;
    tools::VideoSettings settings;
    try {
        settings = tools::parseVideoFile(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const base::NumberedError&) {
        return 0;
    }
    try {
        tools::parseVideoFile(tools::formatVideoFile(settings));
    } catch (const base::NumberedError&) {
        __builtin_trap();
    }
    return 0;
}
