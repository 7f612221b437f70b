#pragma once
// A file the lab commands write: made under a temporary name in the same directory and
// renamed to the name asked for only when complete, so an interrupted run never leaves
// half a file under that name (a file already there stays as it was). A target that exists
// and is not a regular file (a device such as /dev/null, a named pipe) is written into in
// place: renaming a new file onto it would put a plain file where the device was.
#include <cstdio>
#include <filesystem>

#include "base/stop_signals.hpp"

namespace pendulum::lab {

class OutputFile {
public:
    // Creates the temporary file. Throws std::runtime_error naming the file and the
    // reason when it cannot.
    explicit OutputFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return stream_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }

    // Closes the stream (if still open) and renames the file to the target (a device or
    // pipe, written in place, is only closed). Throws
    // std::runtime_error when writing or renaming failed.
    void commit();
    // Closes the stream without renaming, for a library that writes the file by name.
    void closeStream();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    int writeError_ = 0; // errno of a failed write, 0 when none
    bool committed_ = false;
    bool inPlace_ = false; // writing straight into a device or pipe: nothing to rename or remove
};

// SIGINT and SIGTERM ask a lab command to stop: it then leaves its output unwritten.
using base::installStopSignals;
using base::stopRequested;

} // namespace pendulum::lab
