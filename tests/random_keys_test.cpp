// Thousands of random keys, fed to the whole program in process: through runs, pauses,
// help, energy reports, parameter entry and the recovery after arithmetic errors. The
// program must neither crash nor hang, and may end only the ways it is meant to: E, or
// Ctrl+C in a field, or the keys running out, each with status 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "control/program.hpp"
#include "support/keys.hpp"
#include "support/temporary_directory.hpp"

using namespace pendulum;
namespace fs = std::filesystem;

namespace {

// A weighted choice of what the user does next: one key, or a short burst of keys.
struct Action {
    double weight;
    std::vector<std::string> keys;
};

std::vector<Action> userActions() {
    std::vector<Action> actions = {
        {12, {"\r"}},
        {3, {"."}},
        {3, {"-"}},
        {2, {"+"}},
        {4, {"N"}},
        {1, {"n"}},
        {2, {"C"}},
        {1, {"c"}},
        {2, {"H"}},
        {1, {"h"}},
        {2, {"P"}},
        {1, {"p"}},
        {2, {"R"}},
        {1, {"r"}},
        {3, {"T"}},
        {1, {"t"}},
        {2, {"2"}},
        {2, {"5"}},
        {1, {"@"}},
        {1, {"&"}},
        {2, {"\b"}},
        {1, {"\x1b"}},
        {1, {"\t"}},
        {1, {" "}},
        {1, {"x"}},
        {1, {"="}},
        {0.1, {"e"}},
        {0.2, {"E"}},                                  // rare: E ends the program
        {2, {"9", "9", "9", "9", "9", "9", "9", "9"}}, // an eight-digit answer
        {1, {".", "0", "0", "0", "0", "0", "0", "1"}}, // the smallest step size that fits
        {1, {"0", "\r"}},                              // a velocity of 0 leads to error 11 at T
    };
    for (char digit = '0'; digit <= '9'; ++digit)
        actions.push_back({2, {std::string(1, digit)}});
    namespace scan = console::key::scan;
    for (std::uint8_t code : {scan::function(1), scan::function(2), scan::function(10), scan::home,
                              scan::up, scan::left, scan::right, scan::end, scan::down,
                              scan::pageDown, scan::insert, scan::del})
        actions.push_back({1, {testing_support::pcText(console::Key::extended(code))}});
    return actions;
}

// Hands out a seeded random stream of keys, each after a few reads that find no key, so
// the run goes on between keys. Notes which screens the keys reached.
class RandomKeysHost : public console::Host {
  public:
    RandomKeysHost(unsigned seed, int keyCount, bool withCtrlC)
        : random_(seed), keysLeft_(keyCount), actions_(userActions()) {
        if (withCtrlC)
            actions_.push_back({0.2, {"\x03"}});
        std::vector<double> weights;
        for (const auto& a : actions_)
            weights.push_back(a.weight);
        choose_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }

    console::Key pollKey(const console::Screen& screen) override {
        notice(screen);
        if (emptyReads_ > 0) {
            --emptyReads_;
            return {};
        }
        if (pending_.empty()) {
            if (keysLeft_ <= 0)
                throw base::ProgramEnd(0);
            const auto& action = actions_[choose_(random_)];
            pending_.assign(action.keys.begin(), action.keys.end());
            keysLeft_ -= static_cast<int>(action.keys.size());
        }
        emptyReads_ = std::uniform_int_distribution<int>(0, 3)(random_);
        const console::Key key = testing_support::keyOfPcText(pending_.front());
        pending_.pop_front();
        return key;
    }
    void idle(std::int32_t) override {}
    void programEnded(int, const std::string&, const console::Screen&) override {}

    bool sawRecovery = false;
    bool sawParameterEntry = false;

  private:
    void notice(const console::Screen& screen) {
        if (screen.rows() < 3)
            return;
        if (screen.textRow(3).find("Select different values.") != std::string::npos)
            sawRecovery = true;
        if (screen.textRow(screen.cursorRow()).starts_with("Ratio of length 2"))
            sawParameterEntry = true;
    }

    std::mt19937 random_;
    int keysLeft_;
    std::vector<Action> actions_;
    std::discrete_distribution<std::size_t> choose_;
    std::deque<std::string> pending_;
    int emptyReads_ = 0;
};

class RandomKeys : public testing::Test {
  protected:
    // video.dat for the adapter, so the set-up is skipped.
    void writeVideoFile(const std::string& line) { temporary_.write("video.dat", line); }

    testing_support::TemporaryDirectory temporary_{"pendulum-random"};
    const fs::path& directory_ = temporary_.path();
};

TEST_F(RandomKeys, NeitherCrashNorHangAndEndOnlyAsMeantTo) {
    bool sawRecovery = false;
    bool sawParameterEntry = false;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        writeVideoFile(seed % 2 ? " 3             2.7 \r\n" : " 2             2.7 \r\n");
        RandomKeysHost host(seed, 400, seed % 4 == 0);
        console::Console console(host, console::Adapter::vga);
        control::Program program(console, directory_);
        try {
            control::run(program);
        } catch (const base::ProgramEnd& end) {
            EXPECT_EQ(0, end.status()) << end.message();
        } catch (const base::NumberedError& error) {
            ADD_FAILURE() << "error " << error.number() << " escaped the program";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception: " << e.what();
        }
        sawRecovery = sawRecovery || host.sawRecovery;
        sawParameterEntry = sawParameterEntry || host.sawParameterEntry;
    }
    // The stream must have reached the screens it is meant to exercise.
    EXPECT_TRUE(sawParameterEntry);
    EXPECT_TRUE(sawRecovery);
}

} // namespace
