/*
 * Keeps the running entry's worked time the way the server counts it: take() sets the basis from
 * an entry, secondsAt() derives the worked seconds from that basis, and pauseStarted() then
 * pauseClosed() add pauses made here so the local count matches what the server will compute once
 * the queued commands reach it.
 */
#include "core/tracking/worked_time.h"

#include "core/services/tracking/session_rules.h"

#include <algorithm>

namespace rododav {

void WorkedTime::take(const TimeEntry& entry)
{
    m_start = entry.startTime();
    m_pausedSeconds = std::max<qint64>(0, entry.totalPausedTime());
    m_workSince = entry.startTime();
    // Work last began at the entry's start or its latest resume; pauses with no resume are
    // skipped.
    for (const PauseEntry& pause : entry.pauseHistory()) {
        if (pause.resumedAt() && (!m_workSince || *m_workSince < *pause.resumedAt())) {
            m_workSince = pause.resumedAt();
        }
    }
    m_pauseIdleSince.reset();
    m_pauseStartedAt.reset();
    if (entry.status() == QStringLiteral("paused")) {
        m_pauseStartedAt = entry.pausedAt();
    }
}

qint64 WorkedTime::secondsAt(const Instant& at) const
{
    return m_start ? session_rules::runningElapsed(*m_start, at, m_pausedSeconds) : 0;
}

void WorkedTime::pauseStarted(const Instant& at, std::optional<Instant> idleSince)
{
    m_pauseStartedAt = at;
    m_pauseIdleSince.reset();
    if (idleSince) {
        // The server bounds the quiet time the same way: never before work
        // last began, never after the pause.
        Instant since = *idleSince;
        if (m_workSince && since < *m_workSince) {
            since = *m_workSince;
        }
        // Example: with work since 10:00 and a pause at 10:30, an idle start of 9:50 becomes 10:00
        // and one of 10:40 becomes 10:30.
        if (at < since) {
            since = at;
        }
        m_pauseIdleSince = since;
    }
}

void WorkedTime::pauseClosed(const Instant& at, std::optional<bool> includeIdle)
{
    if (m_pauseStartedAt) {
        m_pausedSeconds += session_rules::closedPauseSeconds(*m_pauseStartedAt, at, m_pauseIdleSince, includeIdle);
    }
    m_workSince = at;
    m_pauseStartedAt.reset();
    m_pauseIdleSince.reset();
}

} // namespace rododav
