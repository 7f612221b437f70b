// Key-script parser: any text either parses or raises a ScriptError naming its line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "script/key_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const auto script = pendulum::script::parseScript(in);
        for (const auto& command : script)
            if (command.line < 1) __builtin_trap();
    } catch (const pendulum::script::ScriptError& e) {
        if (std::string(e.what()).find("line") == std::string::npos) __builtin_trap();
    }
    return 0;
}
