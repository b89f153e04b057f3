#pragma once

#include "core/session/tracking_session.h"

namespace rododav {

class Container;

// The links of a tracking session to the shared services of `container`:
// the API, the offline queue, the consent store and the signed-in user, the
// tray, focus mode, points, toasts, the shared tracking cells, the data
// sources, and the session's background work (each session gets its own
// SessionBackgroundRunner over sessionServiceSetProvider). The timer
// screen's controller adds the consent wizard before it builds the session.
TrackingSessionLinks trackingSessionLinksFor(Container& container);

} // namespace rododav
