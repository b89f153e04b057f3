#include "core/providers/session_control.h"

#include "core/container/container.h"
#include "core/services/tracking/tracking_session.h"

namespace rododav {

const Provider<SessionControl> sessionControlProvider { "sessionControlProvider",
    [](Container&) -> std::unique_ptr<SessionControl> { return std::make_unique<TrackingSessionControl>(); } };

void TrackingSessionControl::attach(TrackingSession* session)
{
    m_session = session;
}

TrackingSession* TrackingSessionControl::session() const
{
    return m_session;
}

std::optional<QString> TrackingSessionControl::runningEntryId() const
{
    return m_session ? m_session->activeEntryIdValue() : std::nullopt;
}

QCoro::Task<> TrackingSessionControl::stopRunning()
{
    QPointer<TrackingSession> session = m_session;
    if (!session || !session->isTracking()) {
        co_return;
    }
    auto stop = session->_stopTimer();
    co_await std::move(stop);
}

void TrackingSessionControl::endRunningLocally()
{
    if (m_session && m_session->isTracking()) {
        m_session->endDeletedEntry(m_session->activeEntryIdText());
    }
}

void attachTrackingSession(Container& container, TrackingSession* session)
{
    if (auto* control = dynamic_cast<TrackingSessionControl*>(&container.read(sessionControlProvider))) {
        control->attach(session);
    }
}

} // namespace rododav
