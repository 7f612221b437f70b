// The X error that SDL's event wait can leave behind a closed window (see the header).
#include "hosts/sdl/x11_errors.hpp"

#if PENDULUM_SDL_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>
#endif

namespace pendulum::hosts {

#if PENDULUM_SDL_X11

namespace {

XErrorHandler previousHandler = nullptr;

int handleXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0; // the event had no window left to go to: nothing is lost
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

} // namespace

void ignoreEventsSentToGoneWindows() {
    // Once per process: installed twice, the handler would pass errors to itself.
    static std::once_flag installed;
    std::call_once(installed, [] { previousHandler = XSetErrorHandler(handleXError); });
}

#else

void ignoreEventsSentToGoneWindows() {}

#endif

} // namespace pendulum::hosts
