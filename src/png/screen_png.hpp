#pragma once
// The screen as a PNG at the mode's resolution with the 16-colour palette. Only the hosts
// and tools that write pictures link this library, and with it libpng.
#include <filesystem>
#include <string>

namespace pendulum::console {
class Screen;
}

namespace pendulum::png {

// Throws std::runtime_error with the reason when the file cannot be written.
void writePng(const console::Screen& screen, const std::filesystem::path& file);
// The PNG bytes, for writing to standard output.
std::string encodePng(const console::Screen& screen);

} // namespace pendulum::png
