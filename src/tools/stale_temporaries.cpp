#include "tools/stale_temporaries.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string>

#include "tools/decimal_number.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::tools {

namespace fs = std::filesystem;

namespace {

// What those names begin with: ".video.dat.". (Appended, not a literal
// put in front of a std::string, which g++ 12 at -O3 warns about, falsely: -Wrestrict.)
std::string temporaryPrefix() {
    std::string prefix = ".";
    prefix += videoFileName;
    prefix += '.';
    return prefix;
}

// Takes a count from the front of `text` as std::to_string writes it: "0", or digits
// without a leading 0.
bool takeCount(std::string_view& text, long long& value) {
    std::size_t length = 0;
    while (length < text.size() && isDigit(text[length])) ++length;
    if (length == 0 || (length > 1 && text[0] == '0')) return false;
    if (std::from_chars(text.data(), text.data() + length, value).ec != std::errc{}) return false;
    text.remove_prefix(length);
    return true;
}

} // namespace

std::optional<pid_t> temporaryVideoWriter(std::string_view name) {
    const std::string prefix = temporaryPrefix();
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    name.remove_prefix(prefix.size());
    long long writer = 0, attempt = 0;
    if (!takeCount(name, writer) || name.substr(0, 1) != ".") return std::nullopt;
    name.remove_prefix(1);
    if (!takeCount(name, attempt) || !name.empty()) return std::nullopt;
    if (writer <= 0 || writer > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(writer);
}

void removeStaleVideoTemporaries(const fs::path& directory) {
    std::error_code ec;
    for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end;
         entry.increment(ec)) {
        const std::optional<pid_t> writer = temporaryVideoWriter(entry->path().filename().native());
        if (!writer) continue;
        const bool running = *writer != ::getpid() && (::kill(*writer, 0) == 0 || errno != ESRCH);
        if (!running) ::unlink(entry->path().c_str());
    }
}

} // namespace pendulum::tools
