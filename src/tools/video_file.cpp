#include "tools/video_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/errors.hpp"
#include "base/file_descriptor.hpp"
#include "files/output_file.hpp"
#include "tools/stale_temporaries.hpp"

namespace pendulum::tools {

namespace {

// video.dat is read in pieces of this size, up to the end of its second number.
constexpr std::size_t videoFileReadPiece = 4096;

// The numbered error of a failed file operation. A name or place that cannot hold the
// file is a file error (the settings then go unsaved); a full, write-protected or failing
// disk is not.
int fileErrorOf(int systemError) {
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return base::error::diskFull;
    case EROFS: return base::error::permissionDenied;
    case EIO: return base::error::deviceIoError;
    case ENOENT: return base::error::fileNotFound;
    case ENAMETOOLONG:
    case ELOOP: return base::error::badFileName;
    default: return base::error::pathFileAccess;
    }
}

} // namespace

std::optional<VideoSettingsText> readVideoFile(const std::filesystem::path& file) {
    const base::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    VideoSettingsReader reader;
    char piece[videoFileReadPiece];
    while (!reader.done()) {
        const ssize_t n = ::read(fd.get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        reader.take(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    return reader.result();
}

int writeVideoFile(const std::filesystem::path& directory, const VideoSettings& video) {
    removeStaleVideoTemporaries(directory);
    try {
        files::OutputFile file((directory / videoFileName).string(), files::SpecialFile::Replaced);
        file.write(formatVideoFile(video));
        file.commit();
    } catch (const files::FileError& failure) {
        return fileErrorOf(failure.systemError());
    }
    return 0;
}

bool isFileError(int number) {
    using namespace base::error;
    return number == badFileNameOrNumber || number == fileNotFound || number == badFileName ||
           number == pathFileAccess;
}

} // namespace pendulum::tools
