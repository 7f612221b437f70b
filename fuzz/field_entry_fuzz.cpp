// Field editors: a stream of keys into inputReal, inputDigit or inputYesNo. Each returns a
// value of its kind or ends the program on Ctrl+C; the field never leaves its row.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "key_stream.hpp"
#include "tools/field_entry.hpp"

using namespace pendulum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::KeyStreamHost host(data + 1, size - 1);
    console::Console console(host, console::Adapter::vga);
    console.setMode(12);
    console.setTextGrid(80, 30);
    console.locate(30, 20);
    console.print("Answer = ");
    try {
        while (true) {
            switch (data[0] % 3) {
            case 0: {
                const float value = tools::inputReal(console, 7.01f);
                if (!std::isfinite(value)) __builtin_trap();
                break;
            }
            case 1: {
                const auto digit = tools::inputDigit(console, 3);
                if (digit < 0 || digit > 9) __builtin_trap();
                break;
            }
            default: {
                const auto answer = tools::inputYesNo(console, "Y");
                if (answer != "Y" && answer != "N") __builtin_trap();
                break;
            }
            }
            if (console.cursorRow() < 1 || console.cursorRow() > 30) __builtin_trap();
            console.locate(console.cursorRow(), 20);
        }
    } catch (const base::ProgramEnd&) {
    }
    return 0;
}
