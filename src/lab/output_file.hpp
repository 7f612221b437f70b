#pragma once
// The files the lab commands write: files::OutputFile, the program's one writer (a
// temporary renamed over the name asked for once complete, "-" standard output, a device
// or pipe written into), and the signals that stop a command.
#include "base/stop_signals.hpp"
#include "files/output_file.hpp"

namespace pendulum::lab {

using files::FileError;
using files::OutputFile;

// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask a lab command to stop: it then leaves its output
// unwritten.
using base::installStopSignals;
using base::stopRequested;

} // namespace pendulum::lab
