/*
 * Supplies the app's SessionControl as a TimerScreenSessionControl over the shared list of
 * timer-screen sessions, so every caller acts on the newest timer screen's session.
 */
#include "core/session/session_control.h"

#include "core/container/container.h"
#include "core/session/timer_screen_sessions.h"

namespace rododav {

const Provider<SessionControl> sessionControlProvider { "sessionControlProvider", [](Container& c) -> std::unique_ptr<SessionControl> {
                                                           return std::make_unique<TimerScreenSessionControl>(
                                                               c.read(timerScreenSessionsProvider));
                                                       } };

} // namespace rododav
