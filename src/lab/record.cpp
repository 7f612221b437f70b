// The record: passes of the run loop without drawing, and CSV rows formatted into one
// buffer, so a row costs no allocation.
#include "lab/record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/errors.hpp"
#include "core/energy.hpp"
#include "core/numeric.hpp"
#include "lab/output_file.hpp"
#include "lab/twin_run.hpp"

namespace pendulum::lab {

namespace {

// Rows go out in blocks: one row is at most 13 numbers of 16 characters.
class RowBuffer {
public:
    explicit RowBuffer(std::FILE* out) : out_(out) {}
    ~RowBuffer() { flush(); }

    void text(std::string_view text) {
        ensure(text.size());
        std::memcpy(end_, text.data(), text.size());
        end_ += text.size();
    }
    void number(float value, char after) {
        ensure(maxNumber);
        end_ = formatShortestSingle(end_, value);
        *end_++ = after;
    }
    void empty(char after) {
        ensure(1);
        *end_++ = after;
    }
    void time(const PassTime& clock, std::int64_t pass, char after) {
        ensure(maxTime);
        end_ = formatTime(end_, clock, pass);
        *end_++ = after;
    }
    void integer(std::int64_t value, char after) {
        ensure(maxNumber);
        end_ = std::to_chars(end_, end_ + maxNumber, value).ptr;
        *end_++ = after;
    }
    void flush() {
        std::fwrite(data_, 1, static_cast<std::size_t>(end_ - data_), out_);
        end_ = data_;
    }

private:
    static constexpr std::size_t maxNumber = 24;
    static constexpr std::size_t maxTime = 40;
    void ensure(std::size_t size) {
        if (static_cast<std::size_t>(data_ + sizeof data_ - end_) < size + 1)
            flush();
    }

    std::FILE* out_;
    char data_[1 << 16];
    char* end_ = data_;
};

void writeState(RowBuffer& row, const core::PendulumState& s) {
    row.number(s.theta1, ',');
    row.number(s.omega1, ',');
    row.number(s.theta2, ',');
    row.number(s.omega2, ',');
}

// The energy change in percent of the start kinetic energy; empty when that is 0.
std::optional<float> energyChange(const core::TrajectoryEnergy& now, float startKinetic,
                                  const core::MotionCoefficients& c) {
    if (startKinetic == 0)
        return std::nullopt;
    return core::energyChangePercent(now, startKinetic, c.startPotentialEnergy);
}

} // namespace

char* formatShortestSingle(char* buffer, float value) {
    return std::to_chars(buffer, buffer + 16, value).ptr;
}

PassTime passTime(float step) {
    char text[64];
    char* end = std::to_chars(text, text + sizeof text, step, std::chars_format::fixed).ptr;
    PassTime clock;
    std::from_chars(text, end, clock.step);
    const char* point = std::find(text, end, '.');
    clock.decimals = point == end ? 0 : static_cast<int>(end - point - 1);
    return clock;
}

char* formatTime(char* buffer, const PassTime& clock, std::int64_t pass) {
    const double time = double(pass) * clock.step;
    // Beyond these the decimals of the step say nothing: the shortest double instead.
    if (!(clock.decimals <= 17 && std::abs(time) < 1e15))
        return std::to_chars(buffer, buffer + 32, time).ptr;
    char* end = std::to_chars(buffer, buffer + 40, time, std::chars_format::fixed,
                              clock.decimals).ptr;
    if (clock.decimals > 0) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    return end;
}

RecordOutcome writeRecord(const RecordSettings& settings, std::FILE* out) {
    RecordOutcome outcome;
    RowBuffer row(out);
    row.text(recordHeader);
    const core::PendulumParameters& p = settings.parameters;
    std::int64_t pass = 0;
    try {
        TwinRun run(p, settings.start.value_or(core::hangingStart(p)));
        const PassTime clock = passTime(p.stepSize);
        const core::MotionCoefficients& c = run.coefficients();

        std::int64_t untilRow = settings.every;
        while (pass < settings.passes) {
            if (stopRequested()) {
                outcome.stopped = true;
                break;
            }
            ++pass;
            run.pass();
            if (--untilRow > 0)
                continue;
            untilRow = settings.every;

            const float separation = run.separation();
            // In the order of the T command: both energies, then both changes. A change is
            // relative to its trajectory's start kinetic energy: from a start at rest there
            // is none, and the column is left empty.
            const core::TrajectoryEnergy energy1 = core::measureEnergy(run.trajectory1(), p);
            const core::TrajectoryEnergy energy2 = core::measureEnergy(run.trajectory2(), p);
            const std::optional<float> change1 = energyChange(energy1, c.startKineticEnergy1, c);
            const std::optional<float> change2 = energyChange(energy2, c.startKineticEnergy2, c);

            row.integer(pass, ',');
            row.time(clock, pass, ',');
            writeState(row, run.trajectory1());
            writeState(row, run.trajectory2());
            row.number(separation, ',');
            change1 ? row.number(*change1, ',') : row.empty(',');
            change2 ? row.number(*change2, '\n') : row.empty('\n');
            ++outcome.rows;
        }
        outcome.passes = pass;
    } catch (const base::NumberedError& error) {
        outcome.error = error.number();
        outcome.errorPass = pass;
        outcome.passes = pass > 0 ? pass - 1 : 0;
    }
    return outcome;
}

} // namespace pendulum::lab
