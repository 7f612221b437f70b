#pragma once
// Writes the screen as a PNG at the mode's resolution with the 16-colour palette.
#include <filesystem>
#include <string>

namespace pendulum::console {

class Screen;

// Throws std::runtime_error with the reason when the file cannot be written.
void writePng(const Screen& screen, const std::filesystem::path& file);
// The PNG bytes, for writing to standard output.
std::string encodePng(const Screen& screen);

} // namespace pendulum::console
