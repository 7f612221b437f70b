// The lab's twin run keeps its own copy of the parameters: one made from a temporary set
// runs exactly as one made from a set that outlives it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/pendulum.hpp"
#include "lab/twin_run.hpp"

namespace {

using pendulum::core::PendulumParameters;
using pendulum::lab::TwinRun;

TwinRun runOfTemporaryParameters() {
    PendulumParameters p;
    p.stepSize = 0.01f;
    return TwinRun(PendulumParameters(p));
}

TEST(TwinRun, OutlivesTheParametersItWasMadeFrom) {
    PendulumParameters kept;
    kept.stepSize = 0.01f;
    TwinRun reference(kept);
    TwinRun run = runOfTemporaryParameters();
    for (int pass = 0; pass < 200; ++pass) {
        reference.pass();
        run.pass();
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(run.trajectory1().theta1),
              std::bit_cast<std::uint32_t>(reference.trajectory1().theta1));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(run.trajectory2().omega2),
              std::bit_cast<std::uint32_t>(reference.trajectory2().omega2));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(run.separation()),
              std::bit_cast<std::uint32_t>(reference.separation()));
}

} // namespace
