/*
 * Keeps the live timer-screen sessions, newest last, and routes session control and the
 * stop-then-quit choice to the newest one. The entries are weak pointers, so a destroyed session
 * drops out at the next prune, and each accessor prunes first. Building the list also gives the
 * auth state a hook that stops the running session before a sign-out or a switch.
 */
#include "core/session/timer_screen_sessions.h"

#include "core/container/container.h"
#include "core/providers/auth_provider.h"
#include "core/providers/window_state.h"
#include "core/session/tracking_session.h"

namespace rododav {

namespace {
    QCoro::Task<> stopRunningSession(QPointer<Container> container)
    {
        // The container may be gone by the time the hook runs, and then there is nothing to stop.
        if (!container) {
            co_return;
        }
        auto stop = container->read(sessionControlProvider).stopRunning();
        co_await std::move(stop);
    }
} // namespace

// A session exists only once this list does, so the sign-in state learns
// here to stop the running one before a sign-out or a switch.
const Provider<TimerScreenSessions> timerScreenSessionsProvider { "timerScreenSessionsProvider",
    [](Container& c) {
        // The hook holds the container weakly, so it does nothing once the container is destroyed.
        QPointer<Container> container(&c);
        c.read(authStateProvider).setBeforeSessionChange([container] { return stopRunningSession(container); });
        return std::make_unique<TimerScreenSessions>();
    } };

void TimerScreenSessions::add(TrackingSession& session)
{
    prune();
    // The session is removed before it is appended, so a re-added session moves to the end: adding
    // A, then B, then A again makes A current.
    m_sessions.removeAll(QPointer<TrackingSession>(&session));
    m_sessions.append(&session);
    emit changed();
}

void TimerScreenSessions::remove(TrackingSession& session)
{
    m_sessions.removeAll(QPointer<TrackingSession>(&session));
    prune();
    emit changed();
}

void TimerScreenSessions::prune() const
{
    // A null QPointer compares equal to every entry whose session was destroyed, so this removes
    // all of them at once.
    m_sessions.removeAll(QPointer<TrackingSession>());
}

TrackingSession* TimerScreenSessions::current() const
{
    prune();
    return m_sessions.isEmpty() ? nullptr : m_sessions.last().data();
}

int TimerScreenSessions::count() const
{
    prune();
    return int(m_sessions.size());
}

TimerScreenSessionControl::TimerScreenSessionControl(TimerScreenSessions& sessions) : m_sessions(&sessions)
{
}

std::optional<QString> TimerScreenSessionControl::runningEntryId() const
{
    TrackingSession* session = m_sessions ? m_sessions->current() : nullptr;
    return session ? session->activeEntryIdValue() : std::nullopt;
}

QCoro::Task<> TimerScreenSessionControl::stopRunning()
{
    // A weak pointer is used because the session may be destroyed while the stop is awaited.
    QPointer<TrackingSession> session = m_sessions ? m_sessions->current() : nullptr;
    if (!session || !session->isTracking()) {
        co_return;
    }
    auto stop = session->_stopTimer();
    co_await std::move(stop);
}

void TimerScreenSessionControl::endRunningLocally()
{
    if (TrackingSession* session = m_sessions ? m_sessions->current() : nullptr) {
        session->endRunningLocally();
    }
}

void requestStopThenQuit(Container& container)
{
    const TrackingSession* session = container.read(timerScreenSessionsProvider).current();
    if (session && session->isTracking()) {
        container.read(stopRequestProvider).request();
    } else {
        container.read(quitRequestProvider).request();
    }
}

} // namespace rododav
