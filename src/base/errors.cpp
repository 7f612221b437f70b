/*
 * Builds an error's text once, at construction, so what() gives number and description together
 * while number() keeps the bare value for handlers.
 */
#include "base/errors.hpp"

namespace pendulum::base {

std::string errorDescription(int number) {
    switch (number) {
    case error::illegalFunctionCall: return "Illegal function call";
    case error::overflow: return "Overflow";
    case error::divisionByZero: return "Division by zero";
    case error::caseElseExpected: return "CASE ELSE expected";
    case error::badFileNameOrNumber: return "Bad file name or number";
    case error::fileNotFound: return "File not found";
    case error::deviceIoError: return "Device I/O error";
    case error::diskFull: return "Disk full";
    case error::inputPastEnd: return "Input past end of file";
    case error::permissionDenied: return "Permission denied";
    case error::badFileName: return "Bad file name";
    case error::pathFileAccess: return "Path/File access error";
    // A number without a case still gets text: 7 gives "Error 7", and its exception reads "error 7
    // (Error 7)".
    default: return "Error " + std::to_string(number);
    }
}

// The base is initialised before number_, so its text uses the parameter.
NumberedError::NumberedError(int number)
    : std::runtime_error("error " + std::to_string(number) + " (" + errorDescription(number) + ")"),
      number_(number) {}

} // namespace pendulum::base
