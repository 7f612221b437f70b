// The `state` dump's numbers: each reads back to the same single, its sign included.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "console/console.hpp"
#include "control/program.hpp"
#include "support/no_keys_host.hpp"

namespace {

using namespace pendulum;

// Sets one field of a program that is never run, dumps it, then checks both the written digits and
// the value parsed back from them.
TEST(StateJson, SinglesReadBackToTheSameBitsNegativeZeroAndTheExtremesIncluded) {
    testing_support::NoKeysHost host;
    console::Console console{host, console::Adapter::vga};
    control::Program program{console};
    const struct {
        float value;
        // The digits are those of the single widened to double, so 0.02f is expected as
        // 0.019999999552965164 and not as 0.02.
        const char* written;
    } cases[] = {
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {0.02f, "0.019999999552965164"},
        {-7.01f, "-7.010000228881836"},
        {std::numeric_limits<float>::denorm_min(), "1.401298464324817e-45"},
        {std::numeric_limits<float>::max(), "3.4028234663852886e+38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        program.trajectory1.omega2 = c.value;
        const std::string text = control::stateJson(program);
        EXPECT_NE(text.find(std::string("\"omega2\": ") + c.written), std::string::npos) << text;
        // The parser holds the number as a double; get narrows it to a single again.
        const float read = nlohmann::json::parse(text)["trajectory1"]["omega2"].get<float>();
        // Bits are compared because -0.0f == 0.0f holds, so a lost sign would pass a comparison of
        // values.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(c.value));
    }
}

} // namespace
