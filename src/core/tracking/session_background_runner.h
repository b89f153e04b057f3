#pragma once

#include "core/services/camera/verification_scheduler.h"
#include "core/services/socket/socket_event.h"
#include "core/settings/settings_notifier.h"
#include "core/toasts/toast.h"
#include "core/tracking/break_reminder.h"
#include "core/tracking/session_dialogs.h"
#include "core/tracking/session_service_set.h"
#include "core/tracking/tracking_session.h"
#include "core/util/instant.h"
#include "core/util/one_shot_timers.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace rododav {

class Container;

// What the background work reaches besides the services: toasts, the two
// dialogs and the data sources the live events refresh.
struct SessionBackgroundHooks {
    std::function<void(const QString& message, ToastType type, std::chrono::milliseconds duration)> toast;
    SessionDialogs dialogs;
    std::function<void()> refreshProjects;
    std::function<void(const QString& projectId)> refreshTasksForProject;
    std::function<void()> refreshTodayEntries;
    OneShotTimers* verificationTimers = nullptr; // the scheduler's; real timers when empty
    VerificationScheduler::Random verificationRandom;
    // The person's idle action and break reminders, followed at once; the
    // defaults (pause, no reminders) without it.
    QPointer<SettingsNotifier> settings;
    std::function<void(const QString& title, const QString& body)> notify; // a desktop notification
    OneShotTimers* reminderTimers = nullptr; // the break reminder's; real timers when empty
    Clock clock;
};

// The background work of one tracking session: it starts and stops the
// shared services with the session, each only under its own consent flag
// (activity: activityTracking, idle monitor: idleDetection, screenshots:
// screenshots, the webcam checks: webcamVerification after a fresh load),
// suspends screenshots and activity sampling while the session is paused
// (the idle monitor goes on), and reacts to captures, capture errors, idle
// periods and the server's live events. While it runs it follows the stored
// consent: a kind of evidence turned off stops at once, one turned on starts.
// What the consent leaves out is said once, with where to change it, at the
// first start that leaves it out, and again only when that changes.
class SessionBackgroundRunner : public QObject, public SessionBackgroundServices {
    Q_OBJECT

public:
    SessionBackgroundRunner(TrackingSession& session, SessionServiceSet& services, SessionBackgroundHooks hooks, QObject* parent = nullptr);
    ~SessionBackgroundRunner() override;

    void start() override;
    void stop() override;

    bool isRunning() const { return _servicesRunning; }
    bool isSuspended() const { return m_suspended; }
    bool hasVerificationScheduler() const { return static_cast<bool>(_verificationScheduler); }
    bool isVerificationOpen() const { return m_verificationOpen; }

    // The handlers, public for tests.
    void _onSocketEvent(const SocketEvent& event);
    // Pauses, stops (the entry ends when the quiet time began) or, for
    // "ask", waits for the person's return and asks then.
    void _onIdle(Instant idleSince);
    void _onIdleResume(int idleSeconds);
    bool isBreakReminderPending() const { return m_breakReminder.isPending(); }
    QCoro::Task<> _showIdleResumeDialog(int idleSeconds);
    QCoro::Task<> _startVerificationScheduler();

private:
    bool sessionRuns() const; // a session exists and is not paused
    void followPause();
    void followWork();
    QString idleAction() const;
    QCoro::Task<> askAfterIdle(int idleSeconds, Instant idleSince);
    void suspend();
    void unsuspend();
    void startSampling();
    void followConsent();
    void startIdleMonitor();
    // What the consent now asks of the desktop: its state logged, what is missing told once.
    void followEvidence(const ConsentState& consent);
    void sayWhatIsLeftOut(const ConsentState& consent);
    void startVerificationSchedulerNow();
    void onCaptured();
    void onCaptureFailed(const QString& code);
    void openVerification(bool urgent);
    QCoro::Task<> showVerification(bool urgent);
    void toast(const QString& message, ToastType type, std::chrono::milliseconds duration);
    // Runs one step; a failure is logged and the next step still runs.
    void runStep(const char* what, const std::function<void()>& step);

    QPointer<TrackingSession> m_session;
    QPointer<SessionServiceSet> m_services;
    SessionBackgroundHooks m_hooks;
    bool _servicesRunning = false;
    bool m_suspended = false; // screenshots and activity held while paused
    bool _screenshotErrorShown = false;
    bool m_verificationOpen = false;
    quint64 m_generation = 0; // every start and stop; a consent load of an older one is dropped
    // What the consent allows as this run follows it (running unless suspended).
    bool m_activityAllowed = false;
    bool m_screenshotsAllowed = false;
    bool m_idleAllowed = false;
    QStringList m_leftOutSaid; // the kinds left out at the previous start
    std::unique_ptr<VerificationScheduler> _verificationScheduler;
    BreakReminder m_breakReminder;
    std::optional<Instant> m_unansweredIdleSince; // "ask": the quiet time not yet asked about
    QMetaObject::Connection _captureSubscription;
    QMetaObject::Connection _screenshotErrorSubscription;
    QMetaObject::Connection _socketSubscription;
    QMetaObject::Connection m_sessionSubscription;
    QMetaObject::Connection m_consentSubscription;
};

// The background work of sessions made from `container`: its shared
// services, toasts, dialogs and data sources.
std::unique_ptr<SessionBackgroundServices> sessionBackgroundServicesFor(Container& container, TrackingSession& session);

} // namespace rododav
