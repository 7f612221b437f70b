// The whole program driven by a bounded stream of keys: runs, pauses, help, energy
// reports, parameter entry, recoveries and (with no video.dat) the display set-up. It may
// end only by ProgramEnd; a crash, a hang or any other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "control/program.hpp"
#include "first_byte_start.hpp"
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
    const console::Adapter adapter = fuzz::prepareStart(data[0], workDirectory());

    static fuzz::KeyStreamHost host;
    console::Console& console = fuzz::restartedConsole(host, adapter);
    host.start(data + 1, size - 1);
    control::Program program(console, workDirectory());
    try {
        control::run(program);
    } catch (const base::ProgramEnd&) {
    }
    return 0;
}
