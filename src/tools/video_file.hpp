#pragma once
// video.dat on disk: read without waiting on anything that is not a regular file, and
// replaced atomically, so a crash or a full disk never leaves a broken file.
#include <filesystem>
#include <optional>

#include "tools/video_settings.hpp"

namespace pendulum::tools {

// Reads the two numbers of video.dat, however many blanks and line ends stand before them,
// and nothing of the file past the piece of 4 KiB in which the second one ends. Nothing
// when the file cannot be opened: missing, not accessible, or not a regular file (a
// directory, a pipe or a device is never a settings file, and opening a pipe without a
// writer must not wait).
std::optional<VideoSettingsText> readVideoFile(const std::filesystem::path& file);

// Replaces video.dat in `directory` atomically, after removing what killed writers of
// earlier versions left there. Returns 0, or the numbered error of the failure; any
// earlier video.dat is then left as it was.
int writeVideoFile(const std::filesystem::path& directory, const VideoSettings& video);

// Whether a numbered error of writeVideoFile is a file error: a name or place that cannot
// hold the file (the settings then go unsaved), rather than a full, write-protected or
// failing disk.
bool isFileError(int number);

} // namespace pendulum::tools
