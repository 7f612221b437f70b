#pragma once
// The folder in which a fuzz target keeps the files of its inputs: a memory file system
// where the machine has one (/dev/shm), so that writing and syncing a file for every input
// costs no disk, otherwise the system's temporary folder. What the program does with the
// files is the same in both.
#include <filesystem>
#include <system_error>

namespace pendulum::fuzz {

inline std::filesystem::path memoryFolder() {
    std::error_code error;
    const std::filesystem::path shared = "/dev/shm";
    if (std::filesystem::is_directory(shared, error)) return shared;
    return std::filesystem::temp_directory_path();
}

} // namespace pendulum::fuzz
