/*
 * Keeps the latest stop signal in one flag that nothing clears, so stopRequested() stays true once
 * set.
 */
#include "base/stop_signals.hpp"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace pendulum::base {

namespace {
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void noteStopSignal(int signal) { stopSignal = signal; }
} // namespace

void installStopSignals() {
    // Zeroed flags leave out SA_RESTART, so a blocking call may return early with EINTR.
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(stop, &action, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
}

bool stopRequested() { return stopSignal != 0; }

} // namespace pendulum::base
