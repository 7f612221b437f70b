#pragma once
// The real program on the terminal host, started in a child whose standard streams are
// already a pseudo-terminal: no display to find, and a terminal that says it has 24-bit
// colour.
#include <stdlib.h>
#include <unistd.h>

namespace pendulum::testing_support {

// In the child: enters `directory` and becomes PENDULUM_BINARY --host terminal. Returns
// only when that fails: 126 when the folder cannot be entered, 127 when the program
// cannot be started.
inline int execTerminalProgram(const char* directory) {
    if (::chdir(directory) != 0) return 126;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    ::execl(PENDULUM_BINARY, PENDULUM_BINARY, "--host", "terminal", static_cast<char*>(nullptr));
    return 127;
}

} // namespace pendulum::testing_support
