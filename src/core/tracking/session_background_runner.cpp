#include "core/tracking/session_background_runner.h"

#include "core/container/container.h"
#include "core/platform/notifications/desktop_notifier.h"
#include "core/services/screenshots/screenshot_settings.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/reload_coalescer.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_service_set.h"
#include "core/tracking/today_entries_refresh.h"
#include "core/util/duration_format.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

using namespace std::chrono_literals;

namespace {
    constexpr const char* kComponent = "Rododav";
} // namespace

SessionBackgroundRunner::SessionBackgroundRunner(
    TrackingSession& session, SessionServiceSet& services, SessionBackgroundHooks hooks, QObject* parent)
    : QObject(parent), m_session(&session), m_services(&services), m_hooks(std::move(hooks)),
      m_breakReminder(BreakReminder::Links { m_hooks.reminderTimers, m_hooks.clock,
          [this]() -> std::optional<int> {
              if (!m_hooks.settings || !m_hooks.settings->state().breakReminderEnabled) {
                  return std::nullopt;
              }
              return m_hooks.settings->state().breakReminderIntervalMinutes;
          },
          [this](qint64 workedSeconds) {
              const QString body
                  = QStringLiteral("You have been tracking for ") + formatDuration(workedSeconds) + QStringLiteral(" without a break.");
              if (m_hooks.notify) {
                  m_hooks.notify(QStringLiteral("Time for a break"), body);
              }
              toast(QStringLiteral("Time for a break — ") + body, ToastType::info, 8s);
          } })
{
    if (m_hooks.settings) {
        connect(m_hooks.settings, &SettingsNotifier::changed, this, [this] { m_breakReminder.settingChanged(); });
    }
}

SessionBackgroundRunner::~SessionBackgroundRunner()
{
    stop();
}

// ---- small pieces ----------------------------------------------------------------

bool SessionBackgroundRunner::sessionRuns() const
{
    return m_session && m_session->isTracking() && !m_session->isPaused();
}

void SessionBackgroundRunner::toast(const QString& message, ToastType type, std::chrono::milliseconds duration)
{
    if (m_hooks.toast) {
        m_hooks.toast(message, type, duration);
    }
}

void SessionBackgroundRunner::runStep(const char* what, const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        log::warning(kComponent, QStringLiteral("%1 failed: %2").arg(QLatin1String(what), describeException(std::current_exception())));
    }
}

// ---- start and stop --------------------------------------------------------------

void SessionBackgroundRunner::start()
{
    if (_servicesRunning || !m_services) {
        return;
    }
    _servicesRunning = true;
    ++m_generation;
    const ConsentState consent = m_services->consent();
    m_suspended = m_session && m_session->isTracking() && m_session->isPaused();

    // Subscribed before the screenshots start: a capture may report at once.
    QObject::disconnect(_captureSubscription);
    _captureSubscription = connect(m_services, &SessionServiceSet::screenshotCaptured, this, &SessionBackgroundRunner::onCaptured);
    QObject::disconnect(_screenshotErrorSubscription);
    _screenshotErrorShown = false;
    _screenshotErrorSubscription
        = connect(m_services, &SessionServiceSet::screenshotFailed, this, &SessionBackgroundRunner::onCaptureFailed);

    m_activityAllowed = consent.activityTracking;
    m_screenshotsAllowed = consent.screenshots;
    m_idleAllowed = consent.idleDetection;
    if (consent.activityTracking && !m_suspended) {
        runStep("Starting activity sampling", [this] { m_services->startActivity(); });
    }
    if (consent.screenshots && !m_suspended) {
        runStep("Starting screenshots", [this] { m_services->startScreenshots(); });
    }
    sayWhatIsLeftOut(consent);

    runStep("Starting keep-awake", [this] { m_services->preventSleep(); });
    followEvidence(consent);

    QObject::disconnect(_socketSubscription);
    _socketSubscription = connect(m_services, &SessionServiceSet::liveEvent, this, &SessionBackgroundRunner::_onSocketEvent);
    runStep("Connecting live events", [this] { m_services->connectLiveEvents(); });

    if (consent.idleDetection) {
        startIdleMonitor();
    }

    QObject::disconnect(m_sessionSubscription);
    if (m_session) {
        m_sessionSubscription = connect(m_session, &TrackingSession::changed, this, &SessionBackgroundRunner::followPause);
    }
    QObject::disconnect(m_consentSubscription);
    m_consentSubscription = connect(m_services, &SessionServiceSet::consentChanged, this, &SessionBackgroundRunner::followConsent);
    m_unansweredIdleSince.reset();
    followWork();
    fireAndForget(_startVerificationScheduler(), QStringLiteral("VerificationScheduler"));
}

void SessionBackgroundRunner::sayWhatIsLeftOut(const ConsentState& consent)
{
    // The person chose it; a reminder with every Punch In would nag.
    QStringList leftOut;
    if (!consent.screenshots) {
        leftOut << QStringLiteral("screenshots");
    }
    if (!consent.activityTracking) {
        leftOut << QStringLiteral("activity tracking");
    }
    if (!consent.idleDetection) {
        leftOut << QStringLiteral("idle detection");
    }
    if (leftOut == m_leftOutSaid) {
        return;
    }
    m_leftOutSaid = leftOut;
    if (leftOut.isEmpty()) {
        return;
    }
    QString named = leftOut.takeLast();
    if (!leftOut.isEmpty()) {
        named = leftOut.join(QStringLiteral(", ")) + QStringLiteral(" and ") + named;
    }
    toast(QStringLiteral("Tracking without ") + named + QStringLiteral(" — change this in Settings → Privacy."), ToastType::info, 8s);
}

void SessionBackgroundRunner::followEvidence(const ConsentState& consent)
{
    runStep("Following the desktop's evidence", [this, consent] {
        QPointer<SessionBackgroundRunner> self(this);
        m_services->followEvidence(consent, [self](const QString& message) {
            if (self) {
                self->toast(message, ToastType::warning, 10s);
            }
        });
    });
}

void SessionBackgroundRunner::startIdleMonitor()
{
    QPointer<SessionBackgroundRunner> self(this);
    runStep("Starting idle monitor", [this, self] {
        m_services->startIdleMonitor(
            [self](Instant since) {
                if (self) {
                    self->_onIdle(since);
                }
            },
            [self](int seconds) {
                if (self) {
                    self->_onIdleResume(seconds);
                }
            });
    });
}

void SessionBackgroundRunner::followConsent()
{
    if (!_servicesRunning || !m_services) {
        return;
    }
    const ConsentState consent = m_services->consent();
    // Off stops at once, so nothing more is gathered after the switch; on
    // starts what a running (not paused) session would run.
    if (consent.screenshots != m_screenshotsAllowed) {
        m_screenshotsAllowed = consent.screenshots;
        if (!consent.screenshots) {
            runStep("Stopping screenshots", [this] { m_services->stopScreenshots(); });
        } else if (!m_suspended) {
            runStep("Starting screenshots", [this] { m_services->startScreenshots(); });
        }
    }
    if (consent.activityTracking != m_activityAllowed) {
        m_activityAllowed = consent.activityTracking;
        if (!consent.activityTracking) {
            runStep("Stopping activity sampling", [this] { m_services->stopActivity(); });
        } else if (!m_suspended) {
            runStep("Starting activity sampling", [this] { m_services->startActivity(); });
        }
    }
    if (consent.idleDetection != m_idleAllowed) {
        m_idleAllowed = consent.idleDetection;
        if (consent.idleDetection) {
            startIdleMonitor();
        } else {
            runStep("Stopping idle monitor", [this] { m_services->stopIdleMonitor(); });
        }
    }
    followEvidence(consent);
    if (!consent.webcamVerification && _verificationScheduler) {
        _verificationScheduler->stop();
        _verificationScheduler.reset();
    } else if (consent.webcamVerification && !_verificationScheduler) {
        startVerificationSchedulerNow();
    }
}

void SessionBackgroundRunner::stop()
{
    const bool wasRunning = _servicesRunning;
    _servicesRunning = false;
    ++m_generation;
    QObject::disconnect(m_sessionSubscription);
    QObject::disconnect(m_consentSubscription);
    if (_verificationScheduler) {
        _verificationScheduler->stop();
        _verificationScheduler.reset();
    }
    QObject::disconnect(_socketSubscription);
    QObject::disconnect(_captureSubscription);
    QObject::disconnect(_screenshotErrorSubscription);
    _screenshotErrorShown = false;
    m_suspended = false;
    m_unansweredIdleSince.reset();
    m_breakReminder.workEnded();
    if (!wasRunning || !m_services) {
        return; // the shared services may serve another session: only the one that started them stops them
    }
    // Each on its own: one that fails never keeps another running.
    runStep("Stopping keep-awake", [this] { m_services->allowSleep(); });
    runStep("Ending the evidence notices", [this] { m_services->stopFollowingEvidence(); });
    runStep("Stopping activity sampling", [this] { m_services->stopActivity(); });
    runStep("Stopping idle monitor", [this] { m_services->stopIdleMonitor(); });
    runStep("Stopping screenshots", [this] { m_services->stopScreenshots(); });
}

// ---- pause -----------------------------------------------------------------------

void SessionBackgroundRunner::followPause()
{
    if (!_servicesRunning || !m_session || !m_services) {
        return;
    }
    const bool paused = m_session->isTracking() && m_session->isPaused();
    if (paused && !m_suspended) {
        suspend();
    } else if (!paused && m_suspended) {
        unsuspend();
    }
    followWork();
}

void SessionBackgroundRunner::followWork()
{
    if (_servicesRunning && sessionRuns()) {
        m_breakReminder.workBegan(); // counts from when work began, not from every change
    } else {
        m_breakReminder.workEnded();
    }
}

QString SessionBackgroundRunner::idleAction() const
{
    return m_hooks.settings ? m_hooks.settings->state().idleAction : QStringLiteral("pause");
}

void SessionBackgroundRunner::suspend()
{
    // No tracking during a break: nothing is captured or sampled.
    m_suspended = true;
    runStep("Pausing screenshots", [this] { m_services->stopScreenshots(); });
    runStep("Pausing activity sampling", [this] { m_services->stopActivity(); });
}

void SessionBackgroundRunner::unsuspend()
{
    m_suspended = false;
    if (m_activityAllowed) {
        runStep("Resuming activity sampling", [this] { m_services->startActivity(); });
    }
    if (m_screenshotsAllowed) {
        runStep("Resuming screenshots", [this] { m_services->startScreenshots(); });
    }
}

// ---- screenshots -----------------------------------------------------------------

void SessionBackgroundRunner::onCaptured()
{
    if (!m_session) {
        return;
    }
    m_session->noteScreenshotCaptured();
    toast(QStringLiteral("Screenshot captured"), ToastType::success, 3s);
}

void SessionBackgroundRunner::onCaptureFailed(const QString& code)
{
    // A desktop that hides the screen or refuses the capture is told once by
    // the evidence notice at the start of tracking, with where to look.
    if (!m_session || _screenshotErrorShown || code == QStringLiteral("consent_blocked") || code == QStringLiteral("capture_uniform")
        || code == QStringLiteral("capture_refused")) {
        return;
    }
    _screenshotErrorShown = true;
    const QString message = code.startsWith(QStringLiteral("powershell_error"))
        ? QStringLiteral("Screenshot capture failed (PowerShell error). Check Windows permissions.")
        : QStringLiteral("Screenshot capture failed (") + code + QStringLiteral("). Check Settings → Privacy.");
    toast(message, ToastType::error, 6s);
}

// ---- idle ------------------------------------------------------------------------

void SessionBackgroundRunner::_onIdle(Instant idleSince)
{
    if (!sessionRuns()) {
        return;
    }
    const QString action = idleAction();
    if (action == QStringLiteral("stop")) {
        fireAndForget(m_session->_stopTimer(idleSince), QStringLiteral("Rododav"));
    } else if (action == QStringLiteral("ask")) {
        m_unansweredIdleSince = idleSince; // the session runs on; the person is asked on return
    } else {
        fireAndForget(m_session->_pauseTimer(QStringLiteral("idle"), idleSince), QStringLiteral("Rododav"));
    }
}

void SessionBackgroundRunner::_onIdleResume(int idleSeconds)
{
    if (const std::optional<Instant> since = std::exchange(m_unansweredIdleSince, std::nullopt); since && sessionRuns()) {
        fireAndForget(askAfterIdle(idleSeconds, *since), QStringLiteral("Rododav"));
        return;
    }
    if (m_session && m_session->isTracking() && m_session->isPaused()) {
        fireAndForget(_showIdleResumeDialog(idleSeconds), QStringLiteral("Rododav"));
    }
}

QCoro::Task<> SessionBackgroundRunner::askAfterIdle(int idleSeconds, Instant idleSince)
{
    if (!m_session || !m_hooks.dialogs.showIdleReturn) {
        co_return;
    }
    QPointer<SessionBackgroundRunner> self(this);
    auto shown = m_hooks.dialogs.showIdleReturn(idleSeconds);
    const IdleReturnChoice choice = co_await std::move(shown);
    if (!self || !m_session || !sessionRuns()) {
        co_return;
    }
    QPointer<TrackingSession> session = m_session;
    switch (choice) {
    case IdleReturnChoice::excludeAndResume:
    case IdleReturnChoice::discard: {
        // The quiet time leaves the entry as a pause from when it began.
        auto pause = session->_pauseTimer(QStringLiteral("idle"), idleSince);
        co_await std::move(pause);
        if (!session || !session->isTracking() || !session->isPaused()) {
            co_return;
        }
        auto resume = session->_resumeTimer(
            choice == IdleReturnChoice::discard ? QStringLiteral("Idle time discarded") : QStringLiteral("Resumed — idle time excluded"),
            false);
        co_await std::move(resume);
        co_return;
    }
    case IdleReturnChoice::includeAndResume:
        toast(QStringLiteral("Idle time included"), ToastType::info, 4s);
        co_return;
    case IdleReturnChoice::none:
        co_return;
    }
}

QCoro::Task<> SessionBackgroundRunner::_showIdleResumeDialog(int idleSeconds)
{
    if (!m_session || !m_hooks.dialogs.showIdleReturn) {
        co_return;
    }
    QPointer<SessionBackgroundRunner> self(this);
    auto shown = m_hooks.dialogs.showIdleReturn(idleSeconds);
    const IdleReturnChoice choice = co_await std::move(shown);
    if (!self || !m_session) {
        co_return;
    }
    QPointer<TrackingSession> session = m_session;
    const bool stillPaused = session->isTracking() && session->isPaused();
    switch (choice) {
    case IdleReturnChoice::excludeAndResume:
    case IdleReturnChoice::includeAndResume: {
        if (!stillPaused) {
            co_return; // resumed or ended meanwhile: nothing left to resume
        }
        const QString message = choice == IdleReturnChoice::excludeAndResume ? QStringLiteral("Resumed — idle time excluded")
                                                                             : QStringLiteral("Resumed — idle time included");
        auto resume = session->_resumeTimer(message, choice == IdleReturnChoice::includeAndResume);
        co_await std::move(resume);
        co_return;
    }
    case IdleReturnChoice::discard:
        toast(QStringLiteral("Idle time discarded"), ToastType::info, 4s);
        co_return;
    case IdleReturnChoice::none:
        co_return;
    }
}

// ---- webcam checks ---------------------------------------------------------------

QCoro::Task<> SessionBackgroundRunner::_startVerificationScheduler()
{
    QPointer<SessionBackgroundRunner> self(this);
    const quint64 generation = m_generation;
    ConsentState loaded;
    if (!m_services) {
        co_return;
    }
    try {
        auto load = m_services->loadConsent();
        loaded = co_await std::move(load);
    } catch (...) {
        if (self) {
            log::warning(
                kComponent, QStringLiteral("Consent load for webcam checks failed: ") + describeException(std::current_exception()));
        }
        co_return;
    }
    // Only while the same start still holds: a stop (or a new start) meanwhile wins.
    if (!self || !m_services || !_servicesRunning || generation != m_generation || !m_session || !loaded.webcamVerification) {
        co_return;
    }
    startVerificationSchedulerNow();
}

void SessionBackgroundRunner::startVerificationSchedulerNow()
{
    if (_verificationScheduler) {
        _verificationScheduler->stop();
    }
    _verificationScheduler = std::make_unique<VerificationScheduler>(
        [this] {
            if (sessionRuns()) {
                openVerification(false);
            }
        },
        m_hooks.verificationTimers, m_hooks.verificationRandom);
    _verificationScheduler->start();
}

void SessionBackgroundRunner::openVerification(bool urgent)
{
    if (m_verificationOpen || !m_hooks.dialogs.showVerification) {
        return; // never a second check over the first
    }
    fireAndForget(showVerification(urgent), QStringLiteral("Rododav"));
}

QCoro::Task<> SessionBackgroundRunner::showVerification(bool urgent)
{
    QPointer<SessionBackgroundRunner> self(this);
    m_verificationOpen = true;
    try {
        auto shown = m_hooks.dialogs.showVerification(urgent);
        co_await std::move(shown);
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Verification dialog failed: ") + describeException(std::current_exception()));
    }
    if (self) {
        m_verificationOpen = false;
    }
}

// ---- live events -----------------------------------------------------------------

void SessionBackgroundRunner::_onSocketEvent(const SocketEvent& event)
{
    if (!m_session) {
        return;
    }
    const auto call = [](const std::function<void()>& f) {
        if (f) {
            f();
        }
    };
    const QString& name = event.event;
    try {
        if (name == QStringLiteral("project:created") || name == QStringLiteral("project:updated")) {
            call(m_hooks.refreshProjects);
            toast(name == QStringLiteral("project:created") ? QStringLiteral("Project created") : QStringLiteral("Project updated"),
                ToastType::info, 3s);
        } else if (name == QStringLiteral("project:deleted")) {
            call(m_hooks.refreshProjects);
        } else if (name == QStringLiteral("task:created") || name == QStringLiteral("task:updated")
            || name == QStringLiteral("task:deleted") || name == QStringLiteral("task:assigned")) {
            const std::optional<QString> projectId = event.projectId();
            if (projectId && m_hooks.refreshTasksForProject) {
                m_hooks.refreshTasksForProject(*projectId);
            }
        } else if (name == QStringLiteral("timeEntry:started")) {
            call(m_hooks.refreshTodayEntries);
        } else if (name == QStringLiteral("timeEntry:stopped") || name == QStringLiteral("timeEntry:deleted")) {
            const std::optional<QString> entryId = event.entryId();
            call(m_hooks.refreshTodayEntries);
            if (entryId && m_session && m_session->activeEntryIdValue() == *entryId) {
                fireAndForget(m_session->_followEntryEndedElsewhere(*entryId), QStringLiteral("Rododav"));
            }
        } else if (name == QStringLiteral("screenshot:settings") && m_services) {
            m_services->updateScreenshotSettings(ScreenshotSettings::fromJson(event.data));
        } else if (name == QStringLiteral("verification:required")) {
            if (sessionRuns()) {
                openVerification(true);
            }
        }
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Live event %1 not handled: %2").arg(name, describeException(std::current_exception())));
    }
}

// ---- wiring ----------------------------------------------------------------------

std::unique_ptr<SessionBackgroundServices> sessionBackgroundServicesFor(Container& container, TrackingSession& session)
{
    QPointer<Container> c(&container);
    SessionBackgroundHooks hooks;
    hooks.toast = [c](const QString& message, ToastType type, std::chrono::milliseconds duration) {
        if (c) {
            c->read(toastProvider).show(message, type, duration);
        }
    };
    // Read when opened, so dialogs installed after the session was made are used.
    hooks.dialogs.showVerification = [c](bool urgent) -> QCoro::Task<> {
        if (!c || !c->read(sessionDialogsProvider).showVerification) {
            return []() -> QCoro::Task<> { co_return; }();
        }
        return c->read(sessionDialogsProvider).showVerification(urgent);
    };
    hooks.dialogs.showIdleReturn = [c](int seconds) -> QCoro::Task<IdleReturnChoice> {
        if (!c || !c->read(sessionDialogsProvider).showIdleReturn) {
            return []() -> QCoro::Task<IdleReturnChoice> { co_return IdleReturnChoice::none; }();
        }
        return c->read(sessionDialogsProvider).showIdleReturn(seconds);
    };
    // Live events ask for these: a burst of them is one reload of each list.
    hooks.refreshProjects = [c] {
        if (c) {
            c->read(reloadCoalescerProvider).request(QStringLiteral("projects"), [c] {
                if (c) {
                    refreshDataSource(*c, projectsProvider);
                }
            });
        }
    };
    hooks.refreshTasksForProject = [c](const QString& projectId) {
        if (c) {
            c->read(reloadCoalescerProvider).request(QStringLiteral("tasks:") + projectId, [c, projectId] {
                if (c) {
                    refreshTasksForProject(*c, projectId);
                }
            });
        }
    };
    hooks.refreshTodayEntries = [c] {
        if (c) {
            c->read(reloadCoalescerProvider).request(QStringLiteral("todayEntries"), [c] {
                if (c) {
                    refreshTodayEntriesWhenShown(*c);
                }
            });
        }
    };
    hooks.settings = &container.read(settingsProvider);
    hooks.notify = [c](const QString& title, const QString& body) {
        if (c) {
            c->read(desktopNotifierProvider).show(title, body, false);
        }
    };
    return std::make_unique<SessionBackgroundRunner>(session, container.read(sessionServiceSetProvider), std::move(hooks));
}

} // namespace rododav
