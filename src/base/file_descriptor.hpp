#pragma once
// A file descriptor that its holder owns: closed when the holder goes, on every way out
// (a return, an exception), unless released first. A negative number holds nothing.
#include <unistd.h>

#include <utility>

namespace pendulum::base {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(descriptor_, -1); }
    // Closes the descriptor held (a close that fails has nothing to report: the caller who
    // needs to know closes by itself after release) and holds `descriptor`.
    void reset(int descriptor = -1) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = descriptor;
    }

private:
    int descriptor_ = -1;
};

} // namespace pendulum::base
