// Temporary output files of the lab commands.
#include "lab/output_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pendulum::lab {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void failWith(const fs::path& file, const std::string& what, int error) {
    throw std::runtime_error("cannot " + what + " \"" + file.string() + "\": " +
                             std::strerror(error));
}

// The permissions a new file gets under the process's umask.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

OutputFile::OutputFile(fs::path target) : target_(std::move(target)) {
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        stream_ = std::fopen(target_.c_str(), "wb");
        if (stream_ == nullptr)
            failWith(target_, "write", errno);
        temporary_ = target_;
        inPlace_ = true;
        return;
    }
    const fs::path directory = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // Appended, not a literal put in front of a std::string, which g++ 12 at -O3 warns
    // about, falsely (-Wrestrict).
    std::string name = ".";
    name += target_.filename().string();
    name += ".XXXXXX";
    std::string pattern = (directory / name).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        failWith(target_, "write", errno);
    temporary_ = pattern;
    ::fchmod(fd, newFileMode());
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        failWith(target_, "write", error);
    }
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr)
        std::fclose(stream_);
    if (!committed_ && !inPlace_)
        ::unlink(temporary_.c_str());
}

void OutputFile::closeStream() {
    if (stream_ == nullptr)
        return;
    errno = 0;
    const bool failed = std::ferror(stream_) != 0;
    const int streamError = errno;
    if (std::fclose(stream_) != 0 || failed) {
        // A full disk shows when the last buffer is written, at the close.
        writeError_ = errno != 0 ? errno : (streamError != 0 ? streamError : EIO);
    }
    stream_ = nullptr;
}

void OutputFile::commit() {
    closeStream();
    if (writeError_ != 0)
        failWith(target_, "write", writeError_);
    if (!inPlace_ && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        failWith(target_, "write", errno);
    committed_ = true;
}


} // namespace pendulum::lab
