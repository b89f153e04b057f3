#pragma once

#include "core/util/clock.h"
#include "core/util/one_shot_timers.h"
#include "core/util/repeating_timer.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

namespace rododav {

// The session's clocks; tests shorten or step them.
struct TrackingIntervals {
    std::chrono::milliseconds tick { std::chrono::seconds(1) };
    std::chrono::milliseconds heartbeat { std::chrono::seconds(15) };
    std::chrono::milliseconds statsRefresh { std::chrono::seconds(30) };
    std::chrono::milliseconds notesDebounce { std::chrono::seconds(1) };
    qint64 wakeGapSeconds = 30; // a longer gap between two ticks means the machine slept
};

// The running session's three clocks: the tick, which also measures the
// gap since the one before (a long one means the machine slept), the
// heartbeat and the refresh of today's figures. Each runs until stopped.
class SessionClocks {
public:
    struct Beats {
        std::function<void(const Instant& now, qint64 gapSeconds)> tick;
        std::function<void()> heartbeat;
        std::function<void()> refresh;
    };

    SessionClocks(OneShotTimers& timers, const TrackingIntervals& intervals, Clock clock, Beats beats);

    // Starts the tick; the moment it counts from.
    Instant startTick();
    void stopTick() { m_tick.cancel(); }
    void startHeartbeat();
    void startRefresh();
    void stopRefresh() { m_refresh.cancel(); }
    // All three, and the tick forgets its last beat.
    void stopAll();

    bool isTickRunning() const { return m_tick.isRunning(); }
    bool isHeartbeatRunning() const { return m_heartbeat.isRunning(); }
    bool isRefreshRunning() const { return m_refresh.isRunning(); }

private:
    const TrackingIntervals& m_intervals;
    Clock m_clock;
    Beats m_beats;
    std::optional<Instant> m_lastTick;
    RepeatingTimer m_tick;
    RepeatingTimer m_heartbeat;
    RepeatingTimer m_refresh;
};

} // namespace rododav
