// A long headless run with a seeded random key every few passes: commands, digits, signs,
// points, Enter, Backspace, extended keys, and N with random answers. The program must
// neither crash nor hang nor end on its own, and the memory it holds must stay flat.
//
// The number of passes comes from PENDULUM_SOAK_PASSES (default 20 000, the short version
// that runs with every test; `make soak` runs a million under the sanitizers).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Resident memory now, in KiB.
long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakResidentKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Keys a curious user might press; never E or Ctrl+C, so the run goes on for ever. Enter
// comes often, as it does on the parameter screen, where most answers take the default.
std::vector<std::string> soakKeys() {
    std::vector<std::string> keys = {"C", "c", "H", "h", "N", "n", "P", "p", "R", "r", "T", "t",
                                     "+", "-", "2", "5", "@", "&", ".", "\b", "\x1b", "\t", " ",
                                     "x", "="};
    keys.insert(keys.end(), 16, "\r");
    for (char digit = '0'; digit <= '9'; ++digit) keys.emplace_back(1, digit);
    for (std::uint8_t scan : {59, 60, 68, 71, 72, 75, 77, 79, 80, 81, 82, 83})
        keys.push_back(std::string{'\0', char(scan)});
    return keys;
}

// Counts passes through the idle call that ends each one, and ends the program once
// `passes` have run. Between keys it lets a few passes go by.
class SoakHost : public console::Host {
public:
    SoakHost(unsigned seed, std::int64_t passes) : random_(seed), passesLeft_(passes) {}

    console::Key pollKey(const console::Screen&) override {
        ++reads;
        if (passesLeft_ <= 0) throw base::ProgramEnd(0);
        if (quietReads_ > 0) {
            --quietReads_;
            return {};
        }
        quietReads_ = std::uniform_int_distribution<int>(1, 8)(random_);
        ++keysSent;
        return testing_support::keyOfPcText(keys_[std::uniform_int_distribution<std::size_t>(0, keys_.size() - 1)(random_)]);
    }
    void programEnded(int, const std::string&, const console::Screen&) override {}
    void idle(std::int32_t) override {
        --passesLeft_;
        ++passes;
        if (passes == checkpoint) residentAtCheckpoint = residentKib();
    }

    std::int64_t reads = 0;
    std::int64_t keysSent = 0;
    std::int64_t passes = 0;
    std::int64_t checkpoint = 0;
    long residentAtCheckpoint = 0;

private:
    std::mt19937 random_;
    std::int64_t passesLeft_;
    int quietReads_ = 0;
    std::vector<std::string> keys_ = soakKeys();
};

TEST(Soak, RunsOnWithRandomKeysAndFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back for a while, so resident memory is no
    // measure there (its leak check is); a shorter run keeps the suite quick.
    constexpr bool measureMemory = false;
    std::int64_t passes = 5000;
#else
    constexpr bool measureMemory = true;
    std::int64_t passes = 20000;
#endif
    if (const char* value = std::getenv("PENDULUM_SOAK_PASSES")) passes = std::atoll(value);
    ASSERT_GT(passes, 0);

    const testing_support::TemporaryDirectory temporary("pendulum-soak");
    const fs::path& directory = temporary.path();
    temporary.write("video.dat", " 3             2.7 \r\n");

    const long residentAtStart = residentKib();
    SoakHost host(20261222, passes);
    host.checkpoint = passes / 10;
    console::Console console(host, console::Adapter::vga);
    control::Program program(console, directory);
    int status = -1;
    try {
        control::run(program);
    } catch (const base::ProgramEnd& end) {
        status = end.status();
    }
    const long residentAtEnd = residentKib();

    std::printf("soak: %lld passes, %lld key reads, %lld keys; resident %ld KiB at start, "
                "%ld KiB after a tenth, %ld KiB at the end; peak %ld KiB\n",
                static_cast<long long>(host.passes), static_cast<long long>(host.reads),
                static_cast<long long>(host.keysSent), residentAtStart, host.residentAtCheckpoint,
                residentAtEnd, peakResidentKib());
    EXPECT_EQ(0, status);
    EXPECT_GE(host.passes, passes);
    // Nothing grows with the number of passes: what the run holds after a tenth of them is
    // what it holds at the end, give or take a little allocator slack.
    if (measureMemory) {
        EXPECT_LT(residentAtEnd - host.residentAtCheckpoint, 2048);
    }
}

} // namespace
