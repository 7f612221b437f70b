#pragma once
// What earlier versions of the program left behind while they wrote video.dat: they
// named the new file ".video.dat.<process id>.<attempt>" until they renamed it, so a
// writer killed in between left that file. files::OutputFile removes its own temporaries
// of killed writers, and these are removed alike.
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace pendulum::tools {

// The process that wrote a temporary file of that name; nothing for any other name.
std::optional<pid_t> temporaryVideoWriter(std::string_view name);

// Removes such files in `directory` of processes that no longer run, and those carrying
// this process's number (left by an earlier process that had it, since this one is not
// writing).
void removeStaleVideoTemporaries(const std::filesystem::path& directory);

} // namespace pendulum::tools
