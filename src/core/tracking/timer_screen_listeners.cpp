#include "core/tracking/timer_screen_listeners.h"

#include "core/tracking/tracking_session.h"
#include "core/util/fire_and_forget.h"

namespace rododav {

namespace {
    const QString kComponent = QStringLiteral("Rododav");
}

TimerScreenListeners::TimerScreenListeners(TrackingSession& session, ScreenListenerLinks links, OneShotTimers* timers, QObject* parent)
    : QObject(parent), m_session(&session), m_links(std::move(links)), m_ownTimers(timers ? nullptr : std::make_unique<QtOneShotTimers>()),
      m_timers(timers ? *timers : *m_ownTimers)
{
    // Each counter change is one request; the value itself means nothing.
    if (m_links.stopRequest) {
        connect(m_links.stopRequest, &StateCellBase::changed, this, [this] { fireAndForget(_onStopRequest(), kComponent); });
    }
    if (m_links.pauseAndHideRequest) {
        connect(
            m_links.pauseAndHideRequest, &StateCellBase::changed, this, [this] { fireAndForget(_onPauseAndHideRequest(), kComponent); });
    }
    if (m_links.pauseToggleRequest) {
        connect(m_links.pauseToggleRequest, &StateCellBase::changed, this, &TimerScreenListeners::_onPauseToggleRequest);
    }
    if (m_links.timerToggleRequest) {
        connect(m_links.timerToggleRequest, &StateCellBase::changed, this, &TimerScreenListeners::_onTimerToggleRequest);
    }
    if (m_links.windowFocusCount) {
        connect(m_links.windowFocusCount, &StateCellBase::changed, this, &TimerScreenListeners::_onWindowFocus);
    }
    if (m_links.authState) {
        m_lastOrganizationId = organizationIdNow();
        connect(m_links.authState, &AsyncValueBase::changed, this, &TimerScreenListeners::_onAuthStateChanged);
    }
    if (m_links.activeEntry) {
        connect(m_links.activeEntry, &AsyncValueBase::changed, this, &TimerScreenListeners::_lookAtActiveEntry);
    }
    // A session that ends may leave a newer entry to adopt.
    connect(&session, &TrackingSession::changed, this, &TimerScreenListeners::_lookAtActiveEntry);
}

TimerScreenListeners::~TimerScreenListeners()
{
    if (m_adoption) {
        m_timers.cancel(*m_adoption);
    }
}

void TimerScreenListeners::toast(const QString& message, ToastType type, std::chrono::milliseconds duration)
{
    if (m_links.toast) {
        m_links.toast(message, type, duration);
    }
}

QCoro::Task<> TimerScreenListeners::_onStopRequest()
{
    QPointer<TimerScreenListeners> self(this);
    QPointer<TrackingSession> session = m_session;
    if (!session || !session->isTracking()) {
        co_return;
    }
    auto stop = session->_stopTimer();
    co_await std::move(stop);
    // Quit also after a failed stop: the user asked to close.
    if (self && m_links.quitApp) {
        m_links.quitApp();
    }
}

QCoro::Task<> TimerScreenListeners::_onPauseAndHideRequest()
{
    QPointer<TimerScreenListeners> self(this);
    QPointer<TrackingSession> session = m_session;
    if (session && session->isTracking() && !session->isPaused()) {
        auto pause = session->_pauseTimer(QStringLiteral("Break"));
        co_await std::move(pause);
        if (!self) {
            co_return;
        }
    }
    if (m_links.hideWindow) {
        m_links.hideWindow();
    }
}

void TimerScreenListeners::_onPauseToggleRequest()
{
    if (!m_session || !m_session->isTracking() || m_session->busy()) {
        return;
    }
    if (m_session->isPaused()) {
        m_session->endBreak();
    } else {
        m_session->takeBreak();
    }
}

void TimerScreenListeners::_onTimerToggleRequest()
{
    if (!m_session) {
        return;
    }
    if (m_session->isTracking()) {
        fireAndForget(m_session->_stopTimer(), kComponent);
    } else {
        fireAndForget(m_session->_startTimer(), kComponent);
    }
}

void TimerScreenListeners::_onWindowFocus()
{
    // An entry started elsewhere is fetched, and adopted when none was yet.
    if (m_session && !m_session->isTracking() && m_links.refreshActiveEntry) {
        m_links.refreshActiveEntry();
    }
}

void TimerScreenListeners::refreshWorkspace()
{
    if (m_links.refreshTodayEntries) {
        m_links.refreshTodayEntries();
    }
    if (m_links.refreshActiveEntry) {
        m_links.refreshActiveEntry();
    }
    if (m_links.refreshProjects) {
        m_links.refreshProjects();
    }
}

void TimerScreenListeners::onSyncStatus(const SyncStatus& status)
{
    const std::optional<SyncStatus> previous = std::exchange(m_lastSyncStatus, status);
    const std::optional<bool> wasOnline = previous ? std::optional<bool>(previous->isOnline) : std::nullopt;
    if (status.isOnline && wasOnline != true) {
        // The online status comes after the replay of queued commands, so a
        // stop queued while offline has reached the server before this read.
        refreshWorkspace();
        if (wasOnline == false) {
            toast(QStringLiteral("Back online — syncing..."), ToastType::success, std::chrono::seconds(3));
        }
    } else if (!status.isOnline && wasOnline == true) {
        toast(QStringLiteral("You are offline — changes will sync when reconnected"), ToastType::warning);
    }
    const std::optional<QString> previousMessage = previous ? previous->message : std::nullopt;
    if (status.message && status.message != previousMessage) {
        toast(*status.message, ToastType::error, std::chrono::seconds(5));
    }
}

QString TimerScreenListeners::organizationIdNow() const
{
    if (!m_links.authState || !m_links.authState->value()) {
        return {};
    }
    return m_links.authState->value()->orgId();
}

void TimerScreenListeners::_onAuthStateChanged()
{
    const QString next = organizationIdNow();
    const QString previous = std::exchange(m_lastOrganizationId, next);
    if (previous.isEmpty() || next.isEmpty() || previous == next) {
        return;
    }
    // The sign-in state has stopped the session before the switch went out
    // (under the old organisation); this stop is for a stop that failed then.
    if (m_session && m_session->isTracking()) {
        fireAndForget(m_session->_stopTimer(), kComponent);
    }
    refreshWorkspace();
    if (m_session) {
        m_session->clearSelection();
    }
    m_hasAdoptedActive = false;
}

void TimerScreenListeners::_lookAtActiveEntry()
{
    if (m_adoption || m_hasAdoptedActive || !m_links.activeEntry || !m_session || m_session->isTracking()) {
        return;
    }
    const AsyncValue<std::optional<TimeEntry>>& source = *m_links.activeEntry;
    if (source.isLoading() || source.hasError() || !source.value() || !*source.value()) {
        return;
    }
    const TimeEntry entry = **source.value();
    // Never inside the change that announced it: after the current turn.
    m_adoption = m_timers.start(std::chrono::milliseconds(0), [this, entry] {
        m_adoption.reset();
        if (!m_session || m_hasAdoptedActive) {
            return;
        }
        m_hasAdoptedActive = true;
        fireAndForget(adopt(entry), kComponent);
        emit adopted();
    });
}

QCoro::Task<> TimerScreenListeners::adopt(TimeEntry entry)
{
    QPointer<TimerScreenListeners> self(this);
    QPointer<TrackingSession> session = m_session;
    if (!session) {
        co_return;
    }
    auto adopting = session->_syncFromActive(std::move(entry));
    co_await std::move(adopting);
    // Not taken up (the person punched out of it here and its stop still
    // waits to be sent): an entry the server runs later may still be.
    if (self && session && !session->isTracking()) {
        m_hasAdoptedActive = false;
    }
}

} // namespace rododav
