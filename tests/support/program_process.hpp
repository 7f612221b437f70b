#pragma once
// Runs the real program to its end in a folder of its own, with standard input from a
// string, and collects its exit status and both output streams (child_process.hpp does
// the starting, the deadline and the killing).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/files.hpp"

namespace pendulum::testing_support {

struct ProcessRun {
    int status = -1; // exit status; -1 when the program did not exit by itself in time
    std::string out;
    std::string err;
};

// Longer than any run of the tests takes, even on a busy machine.
inline constexpr std::chrono::milliseconds programRunLimit = std::chrono::seconds(60);

// How PENDULUM_BINARY starts with `arguments` in `dir`, with no display: the streams go
// through files named .stdin (holding `input`), .stdout and .stderr in `dir`;
// SDL_VIDEODRIVER is offscreen.
inline ProgramStart pendulumStart(const std::filesystem::path& dir,
                                  const std::vector<std::string>& arguments,
                                  const std::string& input = "") {
    ProgramStart start;
    start.arguments = {PENDULUM_BINARY};
    start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
    start.directory = dir;
    start.input = dir / ".stdin";
    start.output = dir / ".stdout";
    start.error = dir / ".stderr";
    start.environment = {{"SDL_VIDEODRIVER", "offscreen"}};
    start.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    writeFile(start.input, input);
    return start;
}

// Waits up to `limit` for the program `child`, started as `start`, to end (it is killed
// after that), and collects what it did.
inline ProcessRun endOfRun(ChildProcess& child, const ProgramStart& start,
                           std::chrono::milliseconds limit = programRunLimit) {
    ProcessRun run;
    if (const std::optional<ChildEnd> end = child.endWithin(limit); end && end->exited)
        run.status = end->code;
    run.out = fileText(start.output);
    run.err = fileText(start.error);
    return run;
}

// Runs the program as pendulumStart says, to its end. `whileRunning`, when given, is
// called with the child once it has started; `environment` is set in the child.
inline ProcessRun runPendulum(
    const std::filesystem::path& dir, const std::vector<std::string>& arguments,
    const std::string& input = "", const std::function<void(ChildProcess&)>& whileRunning = {},
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    ProgramStart start = pendulumStart(dir, arguments, input);
    start.environment.insert(start.environment.end(), environment.begin(), environment.end());
    ChildProcess child(start);
    if (whileRunning) whileRunning(child);
    return endOfRun(child, start);
}

} // namespace pendulum::testing_support
