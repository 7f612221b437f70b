#pragma once
// Every file the program writes (video.dat, a script's dumps, the lab's tables, pictures
// and arrays) goes through one OutputFile, which owns the descriptor it writes to.
//
// What a name means:
//   "-"                      standard output (written to, never closed)
//   ""                       refused
//   a device, FIFO or socket written into, as a shell's redirection writes into it (a file
//                            renamed onto it would take the device's place)
//   a symbolic link          followed to its target, which is then written as below (a
//                            link of /proc, such as /dev/stdout leads to, names an open
//                            file: that is written into)
//   anything else            written under a temporary name in the target's folder,
//                            ".<name>.<process id>.<n>.partial", synced, renamed over the
//                            target and the folder synced: until commit() succeeds, a file
//                            already there stays as it was, and after it the new one is on
//                            the disk whatever happens next
//
// A temporary is removed when its OutputFile goes uncommitted. One left by a writer that
// was killed is removed at the next process's first OutputFile in that folder: its name
// says which process wrote it, and a process that no longer runs is not writing.
//
// Every failure (a full disk, a file size limit, /dev/full, a failing device) is
// reported: by write() as soon as it happens, or by commit(), which a caller must call and
// check before it says the file is written.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pendulum::files {

// A file that cannot be made or written. what() says which and why:
//   cannot write "out.csv": No space left on device
class FileError : public std::runtime_error {
  public:
    FileError(const std::string& name, int systemError);
    // The errno of the failure.
    int systemError() const { return systemError_; }

  private:
    int systemError_;
};

// What becomes of a device, FIFO or socket under the name.
enum class SpecialFile {
    WrittenInto, // as a shell's redirection does: the output of a command
    Replaced,    // by a regular file: a settings file, which is never a device or pipe
};

class OutputFile {
  public:
    // Opens the output `name` names. Throws FileError when it cannot (an empty name is
    // EINVAL, a folder EISDIR).
    explicit OutputFile(const std::string& name, SpecialFile special = SpecialFile::WrittenInto);
    // Without commit(): closes, and removes the temporary (a file already under the name
    // stays as it was).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all of `bytes`. Throws FileError at the first failure; every later write and
    // the commit then fail with it too.
    void write(std::string_view bytes);

    // A stdio stream whose bytes go through write(), for code that writes to a FILE*.
    // The same stream on every call. Whoever holds it may fclose it (PLplot closes the
    // stream it is given when the page ends): that closes the stream, never the file,
    // and a failed write through it is still reported by commit().
    std::FILE* stream();

    // Flushes the stream, syncs the file and puts it under its name (and syncs the
    // folder), so it is complete on the disk. Throws FileError when anything written
    // failed or the file cannot be finished; the temporary is then removed.
    void commit();

    // The name the file was asked for under.
    const std::string& name() const { return name_; }
    // Whether it is standard output ("-") or a device or pipe written in place: there is
    // then no temporary and nothing is renamed.
    bool inPlace() const { return temporary_.empty(); }
    // The temporary the file is made under until commit(), empty when written in place:
    // for a library that writes files only by their name (HDF5), which writes it there
    // before commit() syncs it and puts it under its name.
    const std::filesystem::path& temporaryPath() const { return temporary_; }

  private:
    static ssize_t writeFromStream(void* cookie, const char* bytes, std::size_t size);
    static int closeFromStream(void* cookie);
    void fail(int systemError);
    void closeDescriptor();

    std::string name_;
    std::filesystem::path target_;    // where the file ends up (a link's target)
    std::filesystem::path temporary_; // empty when written in place
    int descriptor_ = -1;
    bool ownsDescriptor_ = false; // false for standard output
    std::FILE* stream_ = nullptr;
    int failure_ = 0; // errno of the first failed write, 0 when none
    bool committed_ = false;
};

// The name a temporary of `target` gets while process `writer` writes it, with the
// `unique` number that sets it apart from the others of that process:
// ".out.csv.4242.0.partial". A long name is cut so that the temporary's fits in a folder.
std::string temporaryName(const std::string& target, long long writer, unsigned unique);

// Removes the temporaries in `folder` whose writers no longer run (and those carrying this
// process's number that it is not writing: left by an earlier process that had it).
void removeDeadWritersTemporaries(const std::filesystem::path& folder);

} // namespace pendulum::files
