#pragma once

#include "core/container/async_value.h"
#include "core/container/state_cell.h"
#include "core/models/time_entry.h"
#include "core/services/sync/sync_status.h"
#include "core/signin/auth_state.h"
#include "core/toasts/toast.h"
#include "core/util/one_shot_timers.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class TrackingSession;

// The shared values the timer screen listens to and what its reactions call.
// A missing counter or source is not listened to; an empty hook does nothing.
struct ScreenListenerLinks {
    RequestCounter* stopRequest = nullptr;
    RequestCounter* pauseAndHideRequest = nullptr;
    RequestCounter* timerToggleRequest = nullptr;
    RequestCounter* pauseToggleRequest = nullptr; // the tray's "Pause" / "Resume"
    RequestCounter* windowFocusCount = nullptr;
    AsyncValue<AuthState>* authState = nullptr;
    AsyncValue<std::optional<TimeEntry>>* activeEntry = nullptr;
    std::function<void()> refreshTodayEntries;
    std::function<void()> refreshActiveEntry;
    std::function<void()> refreshProjects;
    std::function<void()> quitApp;
    std::function<void()> hideWindow;
    std::function<void(const QString& message, ToastType type, std::chrono::milliseconds duration)> toast;
};

// The timer screen's reactions to requests other views send through shared
// counters (stop then quit, pause then hide, toggle the timer), to the window
// gaining focus, to the sync service's status, to a change of organisation,
// and to the server's active entry, which it adopts once per organisation.
// The sync statuses come in through onSyncStatus (the owner connects the
// stream, whose latest status counts as the previous one).
class TimerScreenListeners : public QObject {
    Q_OBJECT

public:
    TimerScreenListeners(TrackingSession& session, ScreenListenerLinks links, OneShotTimers* timers = nullptr, QObject* parent = nullptr);
    ~TimerScreenListeners() override;

    // The reactions (the counters start them without waiting; tests await them).
    QCoro::Task<> _onStopRequest();
    QCoro::Task<> _onPauseAndHideRequest();
    void _onTimerToggleRequest();
    // Running: a break ("Break"); on a break: resumed; without a session nothing.
    void _onPauseToggleRequest();
    void _onWindowFocus();
    void onSyncStatus(const SyncStatus& status);
    void setPreviousSyncStatus(std::optional<SyncStatus> status) { m_lastSyncStatus = std::move(status); }
    void _onAuthStateChanged();
    // Looks at the active entry as a build does: adopts it after the current
    // turn of the event loop when this screen has not adopted one yet.
    void _lookAtActiveEntry();

    bool hasAdoptedActive() const { return m_hasAdoptedActive; }

signals:
    void adopted(); // after each adoption was started

private:
    void toast(const QString& message, ToastType type, std::chrono::milliseconds duration = std::chrono::seconds(4));
    void refreshWorkspace();
    QString organizationIdNow() const;
    QCoro::Task<> adopt(TimeEntry entry);

    QPointer<TrackingSession> m_session;
    ScreenListenerLinks m_links;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    OneShotTimers& m_timers;
    std::optional<OneShotTimers::Id> m_adoption;
    bool m_hasAdoptedActive = false;
    std::optional<SyncStatus> m_lastSyncStatus;
    QString m_lastOrganizationId;
};

} // namespace rododav
