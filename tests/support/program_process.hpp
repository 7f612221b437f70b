#pragma once
// Runs the real program as a child process in a directory of its own, with standard input
// from a string, and collects its exit status and both output streams.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace pendulum::testing_support {

struct ProcessRun {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs PENDULUM_BINARY with `arguments` in `dir`. The streams go through files named
// .stdin, .stdout and .stderr in `dir`. `whileRunning`, when given, is called with the
// child's process id once it has started.
inline ProcessRun runPendulum(const std::filesystem::path& dir,
                              const std::vector<std::string>& arguments,
                              const std::string& input = "",
                              const std::function<void(pid_t)>& whileRunning = {}) {
    const std::filesystem::path inFile = dir / ".stdin";
    const std::filesystem::path outFile = dir / ".stdout";
    const std::filesystem::path errFile = dir / ".stderr";
    std::ofstream(inFile, std::ios::binary) << input;

    std::vector<char*> argv{const_cast<char*>(PENDULUM_BINARY)};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open(inFile.c_str(), O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        execv(PENDULUM_BINARY, argv.data());
        _exit(127);
    }
    if (child > 0 && whileRunning)
        whileRunning(child);
    ProcessRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readWholeFile(outFile);
    run.err = readWholeFile(errFile);
    return run;
}

} // namespace pendulum::testing_support
