#pragma once
// Interrupt, terminate, hangup and quit (SIGINT, SIGTERM, SIGHUP, SIGQUIT) as a request to
// stop: the handler only notes the signal, and the program looks at stopRequested() where
// it can end cleanly, so every output it finishes is complete and nothing is left
// half-written (a temporary file of an output it does not finish is removed).
//
// SIGXFSZ is ignored as well: a write beyond the file size limit then fails (EFBIG) and is
// reported like a full disk, instead of killing the process in the middle of a file.
namespace pendulum::base {

void installStopSignals();
// Whether one of the stop signals arrived since installStopSignals().
bool stopRequested();

} // namespace pendulum::base
