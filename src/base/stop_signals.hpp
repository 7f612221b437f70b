#pragma once
// Interrupt and terminate (SIGINT, SIGTERM) as a request to stop: the handler only notes
// the signal, and the program looks at stopRequested() where it can end cleanly, so every
// output it finishes is complete and nothing is left half-written.
namespace pendulum::base {

void installStopSignals();
// Whether SIGINT or SIGTERM arrived since installStopSignals().
bool stopRequested();

} // namespace pendulum::base
