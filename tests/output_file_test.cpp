// The program's one file writer: what a name means (a file replaced at commit, a link's
// target, a device or pipe, standard output), every failure reported, and the temporaries
// of killed writers removed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/output_file.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;
using pendulum::files::FileError;
using pendulum::files::OutputFile;
using pendulum::testing_support::ChildProcess;
using pendulum::testing_support::fileText;
using pendulum::testing_support::TemporaryDirectory;
using pendulum::testing_support::writeFile;

// Sorted because a directory is listed in no fixed order. Names starting with a dot are included,
// so leftover temporaries show up.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `name` is a temporary of `target` written by process `writer`:
// ".<target>.<writer>.<a number>.partial".
bool isTemporaryOf(const std::string& name, const std::string& target, pid_t writer) {
    const std::string prefix = "." + target + "." + std::to_string(writer) + ".";
    const std::string suffix = ".partial";
    // The size must be strictly greater, so that at least one character lies between prefix and
    // suffix. Otherwise they could overlap, and all_of below is true for an empty number.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string number =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The errno of the FileError `write` throws; 0 when it throws none.
template <typename Write> int failureOf(Write write) {
    // Only FileError is turned into a number; any other exception passes through and fails the
    // test.
    try {
        write();
    } catch (const FileError& error) {
        return error.systemError();
    }
    return 0;
}

TEST(OutputFile, ReplacesTheFileAtCommitKeepingItsPermissions) {
    TemporaryDirectory dir;
    const fs::path target = dir.path() / "out.txt";
    writeFile(target, "older");
    ::chmod(target.c_str(), 0640);
    {
        // The inner block ends the writer's life before the folder is looked at again.
        OutputFile file(target.string());
        // Written once directly and once through the stream: the two must end up in the file in
        // the order they were made.
        file.write("new ");
        std::fputs("text", file.stream());
        // Until the commit the old file is there, and the new one beside it under a name
        // that says which process writes it.
        EXPECT_EQ(fileText(target), "older");
        const std::vector<std::string> names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 2u);
        // The temporary sorts first because a dot comes before the letters.
        EXPECT_TRUE(isTemporaryOf(names[0], "out.txt", ::getpid())) << names[0];
        EXPECT_EQ(names[1], "out.txt");
        file.commit();
    }
    EXPECT_EQ(fileText(target), "new text");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"out.txt"}));
    // The file now in place is a new one, so the old mode has to be carried over to it.
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));

    {
        // Destroyed without a commit: the temporary must go and the target must keep its text.
        OutputFile abandoned(target.string());
        abandoned.write("never committed");
    }
    EXPECT_EQ(fileText(target), "new text");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"out.txt"}));
}

TEST(OutputFile, WritesThroughASymbolicLinkToItsTarget) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name, what it points to
        std::string written;                                    // the name given
        std::string target;                                     // the file that gets the bytes
    };
    const std::vector<Case> cases = {
        {"a link to a file", {{"link", "real.txt"}}, "link", "real.txt"},
        {"a chain of links",
         {{"first", "second"}, {"second", "sub/real.txt"}},
         "first",
         "sub/real.txt"},
        {"a relative link in a folder", {{"sub/link", "real.txt"}}, "sub/link", "sub/real.txt"},
        {"a link to a missing file", {{"dangling", "sub/new.txt"}}, "dangling", "sub/new.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        // real.txt exists both at the top and in sub, with the same old text. A link's relative
        // target counts from the folder that holds the link, so sub/link means sub/real.txt;
        // resolving it from elsewhere would write the wrong one.
        fs::create_directory(dir.path() / "sub");
        writeFile(dir.path() / "real.txt", "old");
        writeFile(dir.path() / "sub" / "real.txt", "old");
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to, dir.path() / name);
        OutputFile file((dir.path() / c.written).string());
        file.write("through");
        file.commit();
        // Read while the writer still exists, so the commit alone must have put the bytes in
        // place.
        EXPECT_EQ(fileText(dir.path() / c.target), "through");
        for (const auto& [name, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << name << " is still a link";
            // The text of the link is compared as well, since a link made anew could point
            // elsewhere.
            EXPECT_EQ(fs::read_symlink(dir.path() / name), to);
        }
    }
}

TEST(OutputFile, WritesIntoADeviceAndANamedPipe) {
    {
        OutputFile null("/dev/null");
        null.write("gone");
        null.commit();
        // Replacing the name at the commit, as for a plain file, would have put a regular file
        // where the device was.
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
    TemporaryDirectory dir;
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing waits until somebody opens it for reading, so the reader needs
    // its own thread and must be started before the writer.
    std::thread reader([&] { received = fileText(pipe); });
    {
        // The writer must have closed the pipe by the end of this block; the reader waits for the
        // end of the data, and the join would hang otherwise.
        OutputFile file(pipe.string());
        file.write("down the pipe");
        file.commit();
    }
    reader.join();
    EXPECT_EQ(received, "down the pipe");
    EXPECT_TRUE(fs::is_fifo(pipe));
    // A pipe is written directly, so no temporary is left beside it.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"pipe"}));
}

TEST(OutputFile, DashIsStandardOutput) {
    TemporaryDirectory dir;
    const fs::path captured = dir.path() / "captured";
    // A child process is used because freopen changes standard output for the whole process, and
    // the tests' own output must survive. Status 3 tells a failed redirection from a failed write.
    ChildProcess child([&] {
        std::FILE* out = std::freopen(captured.c_str(), "w", stdout);
        if (out == nullptr)
            return 3;
        OutputFile file("-");
        file.write("to the ");
        std::fputs("terminal", file.stream());
        file.commit();
        return 0;
    });
    ASSERT_EQ(child.exitStatusWithin(std::chrono::seconds(30)), 0);
    EXPECT_EQ(fileText(captured), "to the terminal");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"captured"}));

    // /dev/stdout, a link to the descriptor, is written into whatever standard output is
    // (here a file, which stays the file the descriptor has open), and stays a link.
    struct stat before {};
    // The inode number identifies the file itself. Reopening with "w" only empties the file and
    // keeps the number, while a new file moved onto the name would have another.
    ASSERT_EQ(::stat(captured.c_str(), &before), 0);
    ChildProcess throughLink([&] {
        if (std::freopen(captured.c_str(), "w", stdout) == nullptr) return 3;
        OutputFile file("/dev/stdout");
        file.write("through /dev/stdout");
        file.commit();
        return 0;
    });
    ASSERT_EQ(throughLink.exitStatusWithin(std::chrono::seconds(30)), 0);
    EXPECT_EQ(fileText(captured), "through /dev/stdout");
    struct stat after {};
    ASSERT_EQ(::stat(captured.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written into, not replaced";
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"captured"}));
}

// The constructor must throw, before anything is written. The missing folder's name holds a bell
// and an escape character, which the message has to show as \x07 and \x1b.
TEST(OutputFile, RefusesAnEmptyNameAFolderAndAMissingFolderSayingWhich) {
    TemporaryDirectory dir;
    const std::string folder = dir.path().string();
    struct Case {
        std::string name;
        int error;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", EINVAL, "no file name given"},
        {folder, EISDIR, "cannot write \"" + folder + "\": Is a directory"},
        {folder + "/missing\a\x1b[2J/out.txt", ENOENT,
         "cannot write \"" + folder + "/missing\\x07\\x1b[2J/out.txt\": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            OutputFile file(c.name);
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            // The number is for code and the text for people; both are checked because they are
            // carried separately.
            EXPECT_EQ(error.systemError(), c.error);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // A refused name leaves nothing behind, and the missing folder is not created either.
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(OutputFile, ReportsAFullDeviceAndAFileSizeLimit) {
    // /dev/full refuses every write with ENOSPC, whether written directly or through the
    // stream (whose buffer reaches the device at the commit).
    EXPECT_EQ(failureOf([] {
                  // There is no commit in this case: write itself has to throw.
                  OutputFile file("/dev/full");
                  file.write("x");
              }),
              ENOSPC);
    EXPECT_EQ(failureOf([] {
                  OutputFile file("/dev/full");
                  std::fputs("x", file.stream());
                  file.commit();
              }),
              ENOSPC);

    // A file past the size limit: the old file stays and no temporary is left.
    TemporaryDirectory dir;
    const fs::path target = dir.path() / "big.bin";
    writeFile(target, "older");
    // The limit and the ignored signal hold for a whole process, so they are set in a child and
    // end with it.
    ChildProcess child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes let four blocks of 1000 through; the fifth crosses the limit. SIGXFSZ is
        // ignored above because by default it ends the process, and then no EFBIG could be seen.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int failure = failureOf([&] {
            OutputFile file(target.string());
            // The results of fputs are not looked at here, so a write that fails along the way
            // must still be reported by the commit.
            const std::string block(1000, 'x');
            for (int i = 0; i < 10; ++i)
                std::fputs(block.c_str(), file.stream());
            file.commit();
        });
        return failure == EFBIG ? 0 : 1;
    });
    EXPECT_EQ(child.exitStatusWithin(std::chrono::seconds(30)), 0) << "EFBIG reported";
    EXPECT_EQ(fileText(target), "older");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"big.bin"}));
}

TEST(OutputFile, AStreamClosedByItsHolderStillCommits) {
    TemporaryDirectory dir;
    const fs::path target = dir.path() / "plot.png";
    OutputFile file(target.string());
    // Stands for a library that is handed the stream and closes it. fclose writes out the buffer
    // and frees the stream, so the commit may not use it again and must still put the file in
    // place.
    std::FILE* stream = file.stream();
    std::fputs("closed by the library", stream);
    EXPECT_EQ(std::fclose(stream), 0);
    file.commit();
    EXPECT_EQ(fileText(target), "closed by the library");
}

TEST(OutputFile, TheNextWriterInAFolderRemovesTheTemporariesOfKilledOnes) {
    TemporaryDirectory dir;
    // A writer killed between making its temporary and the commit.
    ChildProcess killed([&] {
        OutputFile file((dir.path() / "table.csv").string());
        file.write("half a table");
        ::raise(SIGKILL);
        return 0;
    });
    // A death by signal is reported as 128 plus the signal's number, here 137.
    ASSERT_EQ(killed.exitStatusWithin(std::chrono::seconds(30)), 128 + SIGKILL);
    std::vector<std::string> names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(isTemporaryOf(names[0], "table.csv", killed.pid())) << names[0];

    // Kept: a running process's (the one that started the tests), this process's open
    // one, and names that are not temporaries.
    const std::string running = ".table.csv." + std::to_string(::getppid()) + ".3.partial";
    // Each name breaks the pattern in one way: no suffix, one number instead of two, no leading
    // dot, a letter for the process, and a process number with a zero in front, which a writer
    // never produces.
    const std::vector<std::string> others = {".notes.2024.1", ".table.csv.12.partial",
                                             "table.csv.1.2.partial", ".table.csv.x.1.partial",
                                             ".table.csv.012.1.partial"};
    // One this process's number names but that it is not writing: an earlier process had
    // the number.
    const std::string earlier = ".table.csv." + std::to_string(::getpid()) + ".99999.partial";
    writeFile(dir.path() / running, "");
    writeFile(dir.path() / earlier, "");
    for (const std::string& name : others)
        writeFile(dir.path() / name, "");
    // Opened before `next`, so its temporary is already there when the other writer tidies the
    // folder. It bears this process's number, as `earlier` does, so the number alone cannot decide
    // what is removed.
    OutputFile open((dir.path() / "other.csv").string());
    OutputFile next((dir.path() / "table.csv").string());
    next.write("a whole table");
    next.commit();

    names = namesIn(dir.path());
    // Looked up by pattern because the last number in its name is not known here.
    const auto openOne = std::find_if(names.begin(), names.end(), [](const std::string& name) {
        return isTemporaryOf(name, "other.csv", ::getpid());
    });
    ASSERT_NE(openOne, names.end()) << "the open temporary is kept";
    names.erase(openOne);
    // Neither the killed writer's temporary nor `earlier` is in the list: both must be gone.
    std::vector<std::string> expected = others;
    expected.push_back(running);
    expected.push_back("table.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(fileText(dir.path() / "table.csv"), "a whole table");
}

TEST(OutputFile, ATemporaryOfALongNameFitsInTheFolder) {
    // 255 bytes is the usual limit for one file name. The dot and the 15 characters of
    // ".4242.7.partial" leave 239 for the target, so 11 of the 250 letters are cut. The ending
    // stays whole, because it tells whose temporary it is.
    const std::string name(250, 'n');
    const std::string temporary = pendulum::files::temporaryName(name, 4242, 7);
    EXPECT_EQ(temporary.size(), 255u);
    EXPECT_EQ(temporary.substr(0, 2), ".n");
    EXPECT_EQ(temporary.substr(temporary.size() - 15), ".4242.7.partial");
    // A name that fits is not shortened.
    EXPECT_EQ(pendulum::files::temporaryName("out.csv", 4242, 7), ".out.csv.4242.7.partial");
}

} // namespace
