/*
 * Prints one line, "file:line: assertion failed: condition", and flushes it first because abort
 * need not flush streams.
 */
#include "base/assertion.hpp"

#include <cstdio>
#include <cstdlib>

namespace pendulum::base {

void assertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace pendulum::base
