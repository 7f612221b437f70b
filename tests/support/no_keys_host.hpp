#pragma once
// A host at which no key is ever pressed and nothing waits: for driving the run loop and
// the drawing directly.
#include <cstdint>
#include <string>

#include "console/host.hpp"

namespace pendulum::testing_support {

class NoKeysHost : public console::Host {
public:
    console::Key pollKey(const console::Screen&) override { return {}; }
    void idle(std::int32_t) override {}
    void programEnded(int, const std::string&, const console::Screen&) override {}
};

} // namespace pendulum::testing_support
