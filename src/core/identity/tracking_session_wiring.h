#pragma once

#include "core/tracking/timer_screen_listeners.h"
#include "core/tracking/tracking_session.h"

namespace rododav {

class IdentityScope;

// The links of the tracking session of `scope` to the shared services: the
// API, the offline queue, the consent store, the tray, focus mode, toasts,
// the shared tracking cells and the consent wizard (sessionDialogsProvider),
// and to the scope's own points and data sources; the session's background
// work is a SessionBackgroundRunner over sessionServiceSetProvider.
TrackingSessionLinks trackingSessionLinksFor(IdentityScope& scope);

// The listeners' links: the request counters and the window's focus count,
// the scope's active entry and sources, quitting, hiding the window
// (sessionDialogsProvider) and toasts. A change of identity drops the whole
// scope, so the listeners need not follow the sign-in state.
ScreenListenerLinks screenListenerLinksFor(IdentityScope& scope);

} // namespace rododav
