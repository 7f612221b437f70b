// The page's keydown events as keys, for any key name and modifiers: the program gets a
// PC key or nothing, nothing with the command key, at most Ctrl+C with Ctrl alone, and
// the page's own keys are never also the program's.
//
// Input: a byte of modifiers (bit 0 Ctrl, 1 Alt, 2 meta, 3 text selected), then the
// event's key name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/web/web_keys.hpp"
#include "pc_keys.hpp"

using namespace pendulum::hosts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool control = (data[0] & 1) != 0, alt = (data[0] & 2) != 0, meta = (data[0] & 4) != 0,
               selected = (data[0] & 8) != 0;
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
    const pendulum::console::Key key = keyOfKeyDown(name, control, alt, meta, selected);
    if (key && !pendulum::fuzz::isPcKey(key)) __builtin_trap();
    if (meta && key) __builtin_trap();
    if (control && !alt && key && key.code() != 3) __builtin_trap();
    const PageHostKey hostKey = pageHostKeyOf(name, control, alt, meta);
    if (hostKey == PageHostKey::FullScreen && key) __builtin_trap();
    return 0;
}
