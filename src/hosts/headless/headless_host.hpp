#pragma once
// The headless host: runs the program with no display, from a key script
// (script/key_script.hpp). When the script is used up the program ends with status 0.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "script/key_script.hpp"

namespace pendulum::hosts {

class HeadlessHost : public console::Host {
public:
    HeadlessHost(std::vector<script::ScriptCommand> script, std::ostream& standardOutput);

    // Gives the `state` command the program's records as JSON.
    void setStateSource(std::function<std::string()> source) override {
        player_.setStateSource(std::move(source));
    }

    console::Key pollKey(const console::Screen& screen) override;
    void idle(std::int32_t iterations) override { lastIdle_ = iterations; }
    // Nothing is held: the run's outputs are all written already.
    void programEnded(int, const std::string&, const console::Screen&) override {}

    std::int32_t lastIdle() const { return lastIdle_; }

private:
    script::ScriptPlayer player_;
    std::int32_t lastIdle_ = 0;
};


} // namespace pendulum::hosts
