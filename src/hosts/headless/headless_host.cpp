// The headless host: the key script alone answers the key reads.
#include "hosts/headless/headless_host.hpp"

#include <optional>
#include <utility>

#include "base/errors.hpp"
#include "base/stop_signals.hpp"

namespace pendulum::hosts {

HeadlessHost::HeadlessHost(std::vector<script::ScriptCommand> script, std::ostream& standardOutput)
    : player_(std::move(script), standardOutput) {}

console::Key HeadlessHost::pollKey(const console::Screen& screen) {
    if (base::stopRequested()) throw base::ProgramEnd(0);
    std::optional<console::Key> key = player_.nextKey(screen);
    if (!key) throw base::ProgramEnd(0);
    return *key;
}

} // namespace pendulum::hosts
