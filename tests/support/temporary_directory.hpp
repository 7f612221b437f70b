#pragma once
// A fresh directory for one test, removed with everything in it when the test is done.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/files.hpp"

namespace pendulum::testing_support {

class TemporaryDirectory {
public:
    // Made in `parent`, the system's temporary folder unless told otherwise.
    explicit TemporaryDirectory(const std::string& prefix = "pendulum-test",
                                const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary directory from " + pattern);
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `content` to the file `name` in the directory; returns its path.
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path_ / name;
        writeFile(file, content);
        return file;
    }

private:
    std::filesystem::path path_;
};

} // namespace pendulum::testing_support
