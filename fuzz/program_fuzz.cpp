// The whole program driven by a bounded stream of keys: runs, pauses, help, energy
// reports, parameter entry, recoveries and (with no video.dat) the display set-up. It may
// end only by ProgramEnd; a crash, a hang or any other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "control/program.hpp"
#include "key_stream.hpp"
#include "memory_folder.hpp"
#include "support/temporary_directory.hpp"

using namespace pendulum;
namespace fs = std::filesystem;

namespace {

// The folder that holds video.dat for every input (in memory where it can be), removed
// with what it holds when the process ends.
const fs::path& workDirectory() {
    static const testing_support::TemporaryDirectory directory("pendulum-fuzz",
                                                                fuzz::memoryFolder());
    return directory.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the emulated adapter and what video.dat holds.
    static constexpr console::Adapter adapters[] = {console::Adapter::vga, console::Adapter::ega,
                                                    console::Adapter::cga,
                                                    console::Adapter::hercules};
    static constexpr const char* files[] = {" 3             2.7 \r\n", " 2             2.7 \r\n",
                                            " 1             2.7 \r\n", " 4             2.7 \r\n"};
    const int choice = data[0] & 3;
    const fs::path video = workDirectory() / "video.dat";
    std::error_code ignored;
    fs::remove(video, ignored);
    if ((data[0] & 4) == 0) std::ofstream(video, std::ios::binary) << files[choice];

    fuzz::KeyStreamHost host(data + 1, size - 1);
    console::Console console(host, adapters[choice]);
    control::Program program(console, workDirectory());
    try {
        control::run(program);
    } catch (const base::ProgramEnd&) {
    }
    return 0;
}
