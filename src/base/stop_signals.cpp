#include "base/stop_signals.hpp"

#include <signal.h>

#include <csignal>

namespace pendulum::base {

namespace {
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void noteStopSignal(int signal) { stopSignal = signal; }
} // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopSignal != 0; }

} // namespace pendulum::base
