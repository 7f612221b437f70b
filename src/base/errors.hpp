#pragma once
// Numbered errors and program end.
//
// The system abandons the operation in progress when something fails and resumes at
// the handler of the module whose routine was running. A numbered error therefore
// travels as an exception carrying its number; program end is a separate exception
// that only `main` (or a test driving the whole program) catches.
#include <stdexcept>
#include <string>

namespace pendulum::base {

// Error numbers the system raises.
namespace error {
inline constexpr int illegalFunctionCall = 5; // the console refuses an operation (a mode the adapter lacks)
inline constexpr int overflow = 6;            // a single-precision result is not finite
inline constexpr int divisionByZero = 11;
inline constexpr int caseElseExpected = 39;   // a value matched no case of a selection
inline constexpr int badFileNameOrNumber = 52;
inline constexpr int fileNotFound = 53;
inline constexpr int deviceIoError = 57;
inline constexpr int diskFull = 61;
inline constexpr int inputPastEnd = 62;
inline constexpr int badFileName = 64;
inline constexpr int permissionDenied = 70;   // a write-protected disk
inline constexpr int pathFileAccess = 75;
} // namespace error

// A short description of an error number, for the report on standard error.
std::string errorDescription(int number);

class NumberedError : public std::runtime_error {
public:
    explicit NumberedError(int number);
    int number() const { return number_; }

private:
    int number_;
};

// Ends the program. `status` is the process exit status (0 normal end, 1 after an
// unrecoverable error); `message` is what the user is told on standard error ("" for none).
class ProgramEnd {
public:
    explicit ProgramEnd(int status = 0, std::string message = {})
        : status_(status), message_(std::move(message)) {}
    int status() const { return status_; }
    const std::string& message() const { return message_; }

private:
    int status_;
    std::string message_;
};

} // namespace pendulum::base
