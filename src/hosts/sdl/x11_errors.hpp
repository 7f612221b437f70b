#pragma once
// An X error that SDL's X11 driver can cause and that says nothing is wrong.
//
// SDL wakes its own event wait by sending an event to the program's window over a second
// connection to the X server. When the window is destroyed right after (the user closed
// it), the server may carry out the destruction, sent on the first connection, before
// that event, and answer the event with an error (BadWindow of a SendEvent), which Xlib's
// default handler makes the end of the process, with status 1.

namespace pendulum::hosts {

// Lets an X error pass that only says a sent event found its window gone; every other
// error goes to the handler that was in place. Call before SDL starts its video (SDL keeps
// the handler it finds and passes it what it does not handle itself). Does nothing where
// the host is built without Xlib.
void ignoreEventsSentToGoneWindows();

} // namespace pendulum::hosts
