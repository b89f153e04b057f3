#include "core/network/request_phase_tracker.h"

#include <algorithm>

namespace rododav {

RequestPhaseTracker::RequestPhaseTracker(Timeouts timeouts, qint64 bodySize) : m_timeouts(timeouts), m_bodySize(bodySize)
{
}

void RequestPhaseTracker::start(qint64 now, bool connectionFree)
{
    enter(connectionFree ? Phase::connecting : Phase::queued, now);
}

void RequestPhaseTracker::connectionFree(qint64 now)
{
    if (m_phase == Phase::queued) {
        enter(Phase::connecting, now);
    }
}

void RequestPhaseTracker::socketStartedConnecting(qint64 now)
{
    if (m_phase == Phase::queued || m_phase == Phase::connecting) {
        enter(Phase::connecting, now);
    }
}

void RequestPhaseTracker::encrypted(qint64 now)
{
    if (m_phase == Phase::queued || m_phase == Phase::connecting) {
        enter(m_bodySize > 0 ? Phase::sending : Phase::receiving, now);
    }
}

void RequestPhaseTracker::uploadProgress(qint64 now, qint64 sent, qint64 total)
{
    if (m_phase == Phase::done || m_phase == Phase::receiving || sent <= 0) {
        return;
    }
    m_bodySent = sent;
    if (total > 0 && sent >= total) {
        enter(Phase::receiving, now);
    } else {
        enter(Phase::sending, now);
    }
}

void RequestPhaseTracker::requestSent(qint64 now)
{
    if (m_phase == Phase::done || m_phase == Phase::receiving) {
        return;
    }
    // The stack may report the request as sent once its header is out while
    // the body is still going: stay in the send phase until it is all out.
    if (m_bodySize > 0 && m_bodySent < m_bodySize) {
        enter(Phase::sending, now);
        return;
    }
    enter(Phase::receiving, now);
}

void RequestPhaseTracker::responseProgress(qint64 now)
{
    if (m_phase != Phase::done) {
        enter(Phase::receiving, now);
    }
}

void RequestPhaseTracker::finished()
{
    m_phase = Phase::done;
}

std::optional<qint64> RequestPhaseTracker::deadline() const
{
    if (m_phase == Phase::done) {
        return std::nullopt;
    }
    std::optional<qint64> due;
    if (const std::chrono::milliseconds limit = limitFor(m_phase); limit.count() > 0) {
        due = m_phaseActivity + limit.count();
    }
    if (m_phase == Phase::receiving && m_receivingSince && m_timeouts.answer.count() > 0) {
        const qint64 whole = *m_receivingSince + m_timeouts.answer.count();
        due = due ? std::min(*due, whole) : whole;
    }
    return due;
}

bool RequestPhaseTracker::expired(qint64 now) const
{
    const std::optional<qint64> due = deadline();
    return due && now >= *due;
}

HttpErrorKind RequestPhaseTracker::timeoutKind() const
{
    switch (m_phase) {
    case Phase::queued:
        return HttpErrorKind::connectionWait;
    case Phase::connecting:
        return HttpErrorKind::connectTimeout;
    case Phase::sending:
        return HttpErrorKind::sendTimeout;
    case Phase::receiving:
    case Phase::done:
        break;
    }
    return HttpErrorKind::receiveTimeout;
}

void RequestPhaseTracker::enter(Phase phase, qint64 now)
{
    if (phase == Phase::receiving && !m_receivingSince) {
        m_receivingSince = now; // every later chunk restarts the idle limit only
    }
    m_phase = phase;
    m_phaseActivity = now;
}

std::chrono::milliseconds RequestPhaseTracker::limitFor(Phase phase) const
{
    switch (phase) {
    case Phase::queued:
        // Waiting for a connection is not connecting, but it is bounded as
        // long as connecting would be: a stalled server holding every
        // connection must not hold the probe and the replay for ever. A
        // connection that comes free starts the connect limit afresh.
    case Phase::connecting:
        return m_timeouts.connect;
    case Phase::sending:
        return m_timeouts.send;
    case Phase::receiving:
        return m_timeouts.receive;
    case Phase::done:
        break;
    }
    return std::chrono::milliseconds { 0 };
}

} // namespace rododav
