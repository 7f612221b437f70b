// The one place that reads the terminfo database. <term.h> defines a macro for every
// capability name (columns, lines, ...), so it stays out of every other file.
#include <cstdlib>

#include <term.h>

#include "hosts/terminal/colour_depth.hpp"

namespace pendulum::hosts::terminal {

int terminfoColours() {
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') return -1;
    int status = 0;
    // Writes nothing to the terminal; with an error pointer it reports instead of exiting.
    if (setupterm(name, -1, &status) != 0 || status != 1) return -1; // 0 is OK
    const int count = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    cur_term = nullptr;
    return count;
}

} // namespace pendulum::hosts::terminal
