#pragma once

#include "core/container/provider.h"
#include "core/tracking/timer_screen_listeners.h"
#include "core/tracking/tracking_session.h"
#include "core/util/clock.h"
#include "core/util/one_shot_timers.h"

#include <functional>

namespace rododav {

class IdentityScope;

// How an identity scope builds its tracking session: the session's links
// and the listeners' links over that scope, and the session's clocks (the
// timer screen's footer clock reads them too). Tests replace members.
struct SessionRecipe {
    // Default: trackingSessionLinksFor(scope).
    std::function<TrackingSessionLinks(IdentityScope& scope)> links;
    // Default: screenListenerLinksFor(scope).
    std::function<ScreenListenerLinks(IdentityScope& scope)> listenerLinks;
    OneShotTimers* timers = nullptr; // nullptr: real timers
    Clock clock;
    TrackingIntervals intervals;
};

extern const Provider<SessionRecipe> sessionRecipeProvider;

} // namespace rododav
