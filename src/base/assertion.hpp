#pragma once
// PENDULUM_ASSERT(condition): a precondition or invariant that the code relies on, checked
// where it is relied on.
//
// Builds that have the tests or the sanitizers (PENDULUM_ASSERTIONS, set by the build)
// check it: a false condition ends the program at once, saying the condition and its place
// on standard error, so a broken contract is found where it is broken rather than as
// damage further on. Other builds compile it to nothing. The condition must change nothing.
#if PENDULUM_ASSERTIONS
#define PENDULUM_ASSERT(condition)                                                            \
    ((condition) ? void(0) : ::pendulum::base::assertionFailed(#condition, __FILE__, __LINE__))
#else
#define PENDULUM_ASSERT(condition) void(sizeof(bool(condition)))
#endif

namespace pendulum::base {

// Says `condition` failed at `file`:`line` on standard error and aborts.
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);

} // namespace pendulum::base
