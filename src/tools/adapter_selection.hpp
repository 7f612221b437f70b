#pragma once
// Adapter selection: the best screen mode the display accepts is found, the user is told
// and takes the adapter.
#include "console/console.hpp"
#include "tools/video_settings.hpp"

namespace pendulum::tools {

// Finds the best screen mode the display accepts, tells the user and takes the adapter.
// Ends the program when the user declines to go on without a recognised adapter. The
// adapter field does double duty: until the answer it holds the screen mode tried (12, 9
// or 2), or 3 when the display accepted none.
void selectAdapter(console::Console& console, VideoSettings& video);

} // namespace pendulum::tools
