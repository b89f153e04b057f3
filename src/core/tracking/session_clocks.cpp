/*
 * Drives the session's three repeating timers on one shared OneShotTimers source and passes each
 * beat to the callbacks given at construction. The tick also counts whole seconds since the
 * previous tick, so a long gap can be read as sleep.
 */
#include "core/tracking/session_clocks.h"

#include "core/services/tracking/session_rules.h"

namespace rododav {

SessionClocks::SessionClocks(OneShotTimers& timers, const TrackingIntervals& intervals, Clock clock, Beats beats)
    : m_intervals(intervals), m_clock(std::move(clock)), m_beats(std::move(beats)), m_tick(timers), m_heartbeat(timers), m_refresh(timers)
{
}

Instant SessionClocks::startTick()
{
    const Instant at = nowFrom(m_clock);
    m_lastTick = at;
    m_tick.start(m_intervals.tick, [this] {
        const Instant current = nowFrom(m_clock);
        // Example: with a 1 s tick and the machine asleep for 40 s, the next beat reports a gap of
        // about 40.
        const qint64 gap = m_lastTick ? session_rules::wholeSecondsBetween(*m_lastTick, current) : 0;
        m_lastTick = current;
        m_beats.tick(current, gap);
    });
    return at;
}

void SessionClocks::startHeartbeat()
{
    m_heartbeat.start(m_intervals.heartbeat, [this] { m_beats.heartbeat(); });
}

void SessionClocks::startRefresh()
{
    m_refresh.start(m_intervals.statsRefresh, [this] { m_beats.refresh(); });
}

void SessionClocks::stopAll()
{
    m_tick.cancel();
    m_heartbeat.cancel();
    m_refresh.cancel();
    m_lastTick.reset();
}

} // namespace rododav
