// The program's one file writer.
#include "files/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <system_error>

#include "base/quoted.hpp"

namespace pendulum::files {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view temporarySuffix = ".partial";
constexpr int mostLinks = 40; // as the kernel follows them before ELOOP
constexpr unsigned mostAttempts = 1000;

// The temporaries this process has open, which the sweep of dead writers' files leaves.
std::mutex openTemporariesLock;
std::set<std::string>& openTemporaries() {
    static std::set<std::string> names;
    return names;
}

void noteOpen(const fs::path& temporary) {
    const std::lock_guard lock(openTemporariesLock);
    openTemporaries().insert(temporary.string());
}

void noteGone(const fs::path& temporary) {
    const std::lock_guard lock(openTemporariesLock);
    openTemporaries().erase(temporary.string());
}

bool isOpenHere(const fs::path& temporary) {
    const std::lock_guard lock(openTemporariesLock);
    return openTemporaries().count(temporary.string()) > 0;
}

bool writeAll(int descriptor, std::string_view bytes, int& systemError) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            systemError = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// `name` with its symbolic links followed, each relative one from the folder it stands
// in; the name itself when it is none. A link to a missing file gives that file's name,
// which is then made, as a shell's redirection makes it. `throughDescriptor` tells whether
// a link of the process file system (/proc/self/fd/1, which /dev/stdout leads to) was
// among them: that names an open file, which is written into, never replaced.
fs::path followLinks(const fs::path& name, bool& throughDescriptor) {
    fs::path current = name;
    throughDescriptor = false;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        if (links == mostLinks)
            throw FileError(name.string(), ELOOP);
        if (current.string().rfind("/proc/", 0) == 0)
            throughDescriptor = true;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0)
            throw FileError(name.string(), errno);
        target.resize(static_cast<std::size_t>(length));
        const fs::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
}

// Takes a count as std::to_string writes it from the back of `text`: "0", or digits
// without a leading 0, after a '.'.
std::optional<long long> takeCountFromBack(std::string_view& text) {
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    const std::string_view digits = text.substr(start);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || start == 0 ||
        text[start - 1] != '.')
        return std::nullopt;
    long long value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{})
        return std::nullopt;
    text = text.substr(0, start - 1);
    return value;
}

// The process that wrote a temporary of that name; nothing for any other name.
std::optional<pid_t> writerOf(std::string_view name) {
    if (name.size() <= temporarySuffix.size() + 1 || name.front() != '.' ||
        name.substr(name.size() - temporarySuffix.size()) != temporarySuffix)
        return std::nullopt;
    name.remove_suffix(temporarySuffix.size());
    if (!takeCountFromBack(name))
        return std::nullopt;
    const std::optional<long long> writer = takeCountFromBack(name);
    if (!writer || name.size() < 2)
        return std::nullopt; // ".x" at least before the numbers
    if (*writer <= 0 || *writer > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(*writer);
}

// Removes the dead writers' temporaries in `folder` at the first write there: a process
// that writes thousands of files into one folder (a script's pictures) looks through it
// once, not once a file. Writers killed later are cleaned up by the next process.
void sweepFolderOnce(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return;
    // Known by its name and its inode: a folder removed and another made gets a new name
    // or may get the old inode, not both.
    std::error_code ignored;
    const std::string name = fs::absolute(folder, ignored).lexically_normal().string();
    {
        static std::set<std::tuple<std::string, dev_t, ino_t>> swept;
        const std::lock_guard lock(openTemporariesLock);
        if (!swept.insert({name, status.st_dev, status.st_ino}).second)
            return;
    }
    removeDeadWritersTemporaries(folder);
}

} // namespace

FileError::FileError(const std::string& name, int systemError)
    : std::runtime_error(name.empty() ? std::string("no file name given")
                                      : "cannot write " +
                                            base::quoted(name, base::mostQuotedPathCharacters) +
                                            ": " + std::strerror(systemError)),
      systemError_(systemError) {}

std::string temporaryName(const std::string& target, long long writer, unsigned unique) {
    std::string numbers = ".";
    numbers += std::to_string(writer);
    numbers += '.';
    numbers += std::to_string(unique);
    numbers += temporarySuffix;
    // A folder holds names of NAME_MAX bytes; a name that long loses its end.
    const std::size_t room = NAME_MAX - 1 - numbers.size();
    std::string name = ".";
    name += target.substr(0, room);
    name += numbers;
    return name;
}

void removeDeadWritersTemporaries(const fs::path& folder) {
    std::error_code ec;
    const pid_t self = ::getpid();
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::optional<pid_t> writer = writerOf(entry->path().filename().native());
        if (!writer)
            continue;
        const bool running = *writer == self ? isOpenHere(entry->path())
                                             : (::kill(*writer, 0) == 0 || errno != ESRCH);
        if (running)
            continue;
        // Only a regular file is ever a temporary.
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(entry->path().c_str());
    }
}

OutputFile::OutputFile(const std::string& name, SpecialFile special) : name_(name) {
    if (name.empty())
        throw FileError(name, EINVAL);
    if (name == "-") {
        descriptor_ = STDOUT_FILENO;
        return;
    }
    // What the name stands for, links followed. A device, pipe or socket is written
    // into; so is a regular file reached through a link that names no path (/dev/stdout
    // when standard output is a file: /proc/self/fd/1).
    struct stat named {};
    const bool exists = ::stat(name.c_str(), &named) == 0;
    if (exists && S_ISDIR(named.st_mode))
        throw FileError(name, EISDIR);
    // A special file that is to be replaced is replaced under the name itself, never
    // through a link: a link to /dev/null must not put a file in /dev.
    const bool replacedSpecial =
        exists && !S_ISREG(named.st_mode) && special == SpecialFile::Replaced;
    bool throughDescriptor = false;
    target_ = replacedSpecial ? fs::path(name) : followLinks(name, throughDescriptor);
    bool inPlace = exists && !S_ISREG(named.st_mode) && special == SpecialFile::WrittenInto;
    struct stat reached {};
    if (exists && S_ISREG(named.st_mode)) {
        inPlace = throughDescriptor || ::stat(target_.c_str(), &reached) != 0 ||
                  reached.st_dev != named.st_dev || reached.st_ino != named.st_ino;
    }
    if (inPlace) {
        descriptor_ = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (descriptor_ < 0)
            throw FileError(name, errno);
        ownsDescriptor_ = true;
        return;
    }

    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    sweepFolderOnce(folder);
    // A file replaced keeps its permissions; a new one has those of a new file.
    const mode_t mode = exists && S_ISREG(named.st_mode) ? (named.st_mode & 07777) : 0666;
    static std::atomic<unsigned> nextUnique = 0;
    for (unsigned attempt = 0; attempt < mostAttempts && descriptor_ < 0; ++attempt) {
        const fs::path temporary =
            folder / temporaryName(target_.filename().string(), ::getpid(), nextUnique++);
        descriptor_ =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (descriptor_ >= 0) {
            temporary_ = temporary;
        } else if (errno != EEXIST) {
            throw FileError(name, errno);
        }
    }
    if (descriptor_ < 0)
        throw FileError(name, EEXIST);
    ownsDescriptor_ = true;
    noteOpen(temporary_);
    // open() applied the umask; a replaced file's own permissions are kept whole.
    if (exists && S_ISREG(named.st_mode))
        ::fchmod(descriptor_, mode);
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr)
        std::fclose(stream_);
    closeDescriptor();
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
    if (!temporary_.empty())
        noteGone(temporary_);
}

void OutputFile::closeDescriptor() {
    if (ownsDescriptor_ && descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

void OutputFile::fail(int systemError) {
    if (failure_ == 0)
        failure_ = systemError;
    throw FileError(name_, failure_);
}

void OutputFile::write(std::string_view bytes) {
    if (failure_ != 0 || descriptor_ < 0)
        fail(failure_ != 0 ? failure_ : EBADF);
    int systemError = 0;
    if (!writeAll(descriptor_, bytes, systemError))
        fail(systemError);
}

ssize_t OutputFile::writeFromStream(void* cookie, const char* bytes, std::size_t size) {
    auto& file = *static_cast<OutputFile*>(cookie);
    try {
        file.write(std::string_view(bytes, size));
    } catch (const FileError& error) {
        errno = error.systemError();
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int OutputFile::closeFromStream(void* cookie) {
    static_cast<OutputFile*>(cookie)->stream_ = nullptr;
    return 0;
}

std::FILE* OutputFile::stream() {
    if (stream_ == nullptr) {
        cookie_io_functions_t functions{};
        functions.write = &OutputFile::writeFromStream;
        functions.close = &OutputFile::closeFromStream;
        stream_ = ::fopencookie(this, "w", functions);
        if (stream_ == nullptr)
            throw FileError(name_, errno);
    }
    return stream_;
}

void OutputFile::commit() {
    if (committed_)
        return;
    if (stream_ != nullptr && std::fflush(stream_) != 0 && failure_ == 0)
        failure_ = errno ? errno : EIO;
    if (stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    const auto giveUp = [this](int systemError) {
        if (failure_ == 0)
            failure_ = systemError;
        closeDescriptor();
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
        committed_ = true; // nothing more to remove or rename
        throw FileError(name_, failure_);
    };
    if (failure_ != 0)
        giveUp(failure_);
    if (descriptor_ < 0)
        giveUp(EBADF);
    // A file on a disk is synced; a device or pipe has nothing to sync.
    struct stat status {};
    if (::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode) &&
        ::fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS)
        giveUp(errno);
    if (ownsDescriptor_ && ::close(descriptor_) != 0 && errno != EINTR) {
        descriptor_ = -1;
        giveUp(errno);
    }
    descriptor_ = -1;
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            giveUp(errno);
        // The rename reaches the disk with the folder.
        const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
        const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderDescriptor >= 0) {
            ::fsync(folderDescriptor);
            ::close(folderDescriptor);
        }
    }
    committed_ = true;
}

} // namespace pendulum::files
