/*
 * Walks the rows from 1, the first, to the last and converts each from code page 437 to UTF-8.
 */
#include "console/text_dump.hpp"

#include "console/cp437.hpp"
#include "console/screen.hpp"

namespace pendulum::console {

std::string textDump(const Screen& screen) {
    std::string dump;
    for (int row = 1; row <= screen.rows(); ++row) {
        dump += cp437ToUtf8(screen.textRow(row));
        dump += '\n';
    }
    return dump;
}

} // namespace pendulum::console
