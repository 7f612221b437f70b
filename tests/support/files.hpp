#pragma once
// Whole files as bytes, for comparing what a run wrote.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pendulum::testing_support {

// The bytes of `file`; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `bytes` as the whole of `file`.
inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace pendulum::testing_support
