// The headless host: the key script alone answers the key reads.
#include "hosts/headless/headless_host.hpp"

#include <signal.h>

#include <csignal>
#include <optional>
#include <utility>

#include "base/errors.hpp"

namespace pendulum::hosts {

HeadlessHost::HeadlessHost(std::vector<script::ScriptCommand> script, std::ostream& standardOutput)
    : player_(std::move(script), standardOutput) {}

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

std::string HeadlessHost::pollKey(const console::Screen& screen) {
    if (stopSignal != 0) throw base::ProgramEnd(0);
    std::optional<std::string> key = player_.nextKey(screen);
    if (!key) throw base::ProgramEnd(0);
    return std::move(*key);
}

} // namespace pendulum::hosts
