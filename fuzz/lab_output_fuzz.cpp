// The lab's record and capture run end to end, as their command lines ask, for any
// pendulum and start the options accept: each ends with status 0 or 1 (an error of the
// run), and a file it leaves is whole: the CSV's header and one row a line, or a GIF from
// its signature to its trailer.
//
// Input: a byte choosing the command (bit 0: capture), its adapter (bits 1-2) and its
// frame spacing (bits 3-5), a byte for the passes (a few: each input stays quick), two
// bytes saying which of the eleven pendulum and start options are given, and then the
// given ones' values as four-byte singles, in the options' order. A value the options
// refuse leaves the input out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "lab/commands.hpp"
#include "memory_folder.hpp"
#include "support/files.hpp"
#include "support/temporary_directory.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& workDirectory() {
    static const pendulum::testing_support::TemporaryDirectory directory(
        "pendulum-fuzz-lab-output", pendulum::fuzz::memoryFolder());
    return directory.path();
}

constexpr const char* valueOptions[] = {"--length-ratio", "--mass-ratio", "--velocity",
                                        "--other-velocity", "--step", "--gravity",
                                        "--length1", "--mass1", "--theta1", "--theta2",
                                        "--omega2"};
constexpr const char* adapters[] = {"vga", "ega", "cga", "hercules"};

void checkCsv(const std::string& table) {
    if (table.rfind("pass,time,", 0) != 0 || table.back() != '\n') __builtin_trap();
    std::size_t commas = 0;
    for (const char c : table) {
        if (c == ',') ++commas;
        if (c != '\n') continue;
        if (commas != 12) __builtin_trap(); // 13 columns in every line
        commas = 0;
    }
}

void checkGif(const std::string& picture) {
    if (picture.rfind("GIF89a", 0) != 0 || picture.back() != ';') __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const bool capture = (data[0] & 1) != 0;
    const fs::path output = workDirectory() / (capture ? "out.gif" : "out.csv");
    std::vector<std::string> words = {"pendulum", capture ? "capture" : "record",
                                      "--passes", std::to_string(1 + data[1] % (capture ? 4 : 64)),
                                      "--every", std::to_string(1 + (data[0] >> 3 & 7)),
                                      "-o", output.string()};
    if (capture) words.insert(words.end(), {"--adapter", adapters[data[0] >> 1 & 3]});
    const unsigned given = data[2] | unsigned(data[3]) << 8;
    std::size_t next = 4;
    for (std::size_t i = 0; i < std::size(valueOptions); ++i) {
        if ((given >> i & 1) == 0) continue;
        if (next + 4 > size) return 0;
        float value;
        std::memcpy(&value, data + next, 4);
        next += 4;
        if (!std::isfinite(value)) return 0;
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", double{value});
        words.insert(words.end(), {valueOptions[i], text});
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());

    std::error_code ignored;
    fs::remove(output, ignored);
    // One set of options for every input, as building them takes longer than most runs;
    // each parse starts from the options' defaults.
    static CLI::App app;
    static pendulum::lab::LabCommands commands(app);
    app.clear();
    commands.restoreDefaults();
    int status = 0;
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        status = commands.run().value_or(-1);
    } catch (const CLI::ParseError&) {
        status = 2; // a value the options refuse
    }
    if (status == 2) return 0;
    if (status != 0 && status != 1) __builtin_trap();
    if (status == 0 && !fs::exists(output)) __builtin_trap();
    if (fs::exists(output)) {
        const std::string bytes = pendulum::testing_support::fileText(output);
        capture ? checkGif(bytes) : checkCsv(bytes);
    }
    return 0;
}
