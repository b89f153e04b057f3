#pragma once

#include <functional>

namespace rododav {

// Runs `quit` on the event loop when the process receives SIGTERM or SIGINT
// (a session ending, `kill`), so the app leaves through quitApp with code 0.
// The handler only writes a byte to a pipe; the rest happens on the loop.
void quitOnTerminationSignal(std::function<void()> quit);

} // namespace rododav
