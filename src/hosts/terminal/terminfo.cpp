// The one place that reads the terminfo database. <term.h> defines a macro for every
// capability name (columns, lines, ...), so it stays out of every other file.
#include <cstdlib>

#include <term.h>

#include "hosts/terminal/colour_depth.hpp"
#include "hosts/terminal/terminal_type.hpp"

namespace pendulum::hosts::terminal {

namespace {

// Loads the entry `name` for `use`; -1 when there is none. Writes nothing to the terminal;
// with an error pointer it reports instead of exiting.
template <typename Use> int withEntry(const char* name, Use use) {
    if (name == nullptr || *name == '\0') return -1;
    int status = 0;
    if (setupterm(name, -1, &status) != 0 || status != 1) return -1; // 0 is OK
    const int answer = use();
    del_curterm(cur_term);
    cur_term = nullptr;
    return answer;
}

} // namespace

int terminfoColours() {
    return withEntry(std::getenv("TERM"), [] { return tigetnum(const_cast<char*>("colors")); });
}

int terminfoCursorAddressing(const char* term) {
    return withEntry(term, [] {
        const char* address = tigetstr(const_cast<char*>("cup"));
        return address != nullptr && address != reinterpret_cast<char*>(-1) ? 1 : 0;
    });
}

} // namespace pendulum::hosts::terminal
