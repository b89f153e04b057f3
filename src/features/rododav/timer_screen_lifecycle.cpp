/*
 * Builds the callback bundles that a timer screen's start-up checks and listeners need from the
 * shared container, and ties them to one screen's lifetime. Every link holds the container through
 * a QPointer, so once the container is destroyed a link does nothing or returns an empty, false or
 * finished result. The constructor seeds the listeners with the latest sync status, subscribes
 * them to later ones, registers the session with TimerScreenSessions and checks for an already
 * active entry. The destructor unregisters the session and, only when no timer screen remains,
 * sets the tray to idle and clears the tracking cells. The view calls firstFrameShown to start the
 * deferred checks.
 */
#include "features/rododav/timer_screen_lifecycle.h"

#include "core/container/container.h"
#include "core/platform/tray/tray_host.h"
#include "core/platform/webcam/webcam.h"
#include "core/providers/auth_provider.h"
#include "core/providers/service_wiring.h"
#include "core/providers/sign_in_steps.h"
#include "core/providers/window_state.h"
#include "core/services/api/rododav_api.h"
#include "core/services/camera/camera_service.h"
#include "core/services/consent/consent_service.h"
#include "core/services/desktop/tray_service.h"
#include "core/services/sync/sync_status_stream.h"
#include "core/session/rododav_data_sources.h"
#include "core/session/timer_screen_sessions.h"
#include "core/session/tracking_session.h"
#include "features/consent/consent_wizard.h"
#include "features/consent/enrollment_screen.h"
#include "features/shell/window_control.h"
#include "providers/toast_notifier.h"

namespace rododav {

namespace {
    // A fresh CameraService over the webcam provider is built on every call; a vanished container
    // yields false without probing.
    QCoro::Task<bool> cameraPresent(QPointer<Container> container)
    {
        if (!container) {
            co_return false;
        }
        CameraService camera(container->read(webcamProvider));
        auto probe = camera.isCameraAvailable();
        co_return co_await std::move(probe);
    }

    // A vanished container yields nullopt, the same value the wizard's own "no result" case would
    // carry; enrollmentPage below follows the same rule.
    QCoro::Task<std::optional<ConsentState>> consentWizard(QPointer<Container> container)
    {
        if (!container) {
            co_return std::nullopt;
        }
        auto wizard = ConsentWizard::show(*container);
        co_return co_await std::move(wizard);
    }

    QCoro::Task<std::optional<EnrollmentResult>> enrollmentPage(QPointer<Container> container)
    {
        if (!container) {
            co_return std::nullopt;
        }
        auto page = EnrollmentScreen::show(*container);
        co_return co_await std::move(page);
    }

    // The lambda keeps only a reference to the provider, so the provider passed in must outlive
    // the returned function; it refreshes nothing once the container is gone.
    template <class T> std::function<void()> refresher(QPointer<Container> container, const Provider<AsyncValue<T>>& provider)
    {
        return [container, &provider] {
            if (container) {
                refreshDataSource(*container, provider);
            }
        };
    }
} // namespace

StartupCheckLinks TimerScreenLifecycle::startupCheckLinksFor(Container& container, std::function<QCoro::Task<bool>()> isCameraAvailable)
{
    QPointer<Container> c(&container);
    StartupCheckLinks links;
    links.api = &container.read(rododavApiProvider);
    links.consent = &container.read(consentServiceProvider);
    // Returns an empty string both when the container is gone and when the auth state holds no
    // signed-in value.
    links.signedInUserId = [c]() -> QString {
        if (!c) {
            return {};
        }
        const auto& state = c->read(authStateProvider).state().value();
        return state ? state->userId() : QString();
    };
    // Without a container, an already completed task is returned, so a caller awaiting it resumes
    // at once instead of waiting for sign-in.
    links.untilSignInSettled = [c]() -> QCoro::Task<> {
        if (!c) {
            return []() -> QCoro::Task<> { co_return; }();
        }
        return c->read(signInStepsProvider).settled();
    };
    links.showConsentWizard = [c] { return consentWizard(c); };
    // A non-empty function from the caller replaces the default; an empty one falls back to
    // probing through cameraPresent.
    links.isCameraAvailable
        = isCameraAvailable ? std::move(isCameraAvailable) : std::function<QCoro::Task<bool>()>([c] { return cameraPresent(c); });
    links.showEnrollment = [c] { return enrollmentPage(c); };
    links.toast = [c](const QString& message, ToastType type, std::chrono::milliseconds duration) {
        if (c) {
            c->read(toastProvider).show(message, type, duration);
        }
    };
    return links;
}

ScreenListenerLinks TimerScreenLifecycle::listenerLinksFor(Container& container, std::function<void()> hideWindow)
{
    QPointer<Container> c(&container);
    ScreenListenerLinks links;
    links.stopRequest = &container.read(stopRequestProvider);
    links.pauseAndHideRequest = &container.read(pauseAndHideRequestProvider);
    links.timerToggleRequest = &container.read(timerToggleRequestProvider);
    links.windowFocusCount = &container.read(windowFocusCountProvider);
    // The address of the auth provider's state object is stored, not a copy, so listeners see
    // later changes.
    links.authState = &container.read(authStateProvider).state();
    links.activeEntry = &container.read(activeEntryProvider);
    links.refreshTodayEntries = refresher(c, todayEntriesProvider);
    links.refreshActiveEntry = refresher(c, activeEntryProvider);
    links.refreshProjects = refresher(c, projectsProvider);
    links.quitApp = [c] {
        if (c) {
            c->read(quitRequestProvider).request();
        }
    };
    // A caller-supplied hideWindow takes precedence; an empty one gets this default, which hides
    // or minimizes depending on the tray host.
    links.hideWindow = hideWindow ? std::move(hideWindow) : std::function<void()>([c] {
        if (!c) {
            return;
        }
        // Without a tray host nothing would bring a hidden window back.
        if (c->read(trayHostProvider).isAvailable()) {
            c->read(windowControlProvider).hide();
        } else {
            c->read(windowControlProvider).minimize();
        }
    });
    links.toast = [c](const QString& message, ToastType type, std::chrono::milliseconds duration) {
        if (c) {
            c->read(toastProvider).show(message, type, duration);
        }
    };
    return links;
}

TimerScreenLifecycle::TimerScreenLifecycle(Container& container, TrackingSession& session, Options options, QObject* parent)
    : QObject(parent), m_container(&container), m_session(&session),
      m_checks(std::make_unique<TimerScreenStartupChecks>(
          startupCheckLinksFor(container, std::move(options.isCameraAvailable)), options.timers)),
      m_listeners(
          std::make_unique<TimerScreenListeners>(session, listenerLinksFor(container, std::move(options.hideWindow)), options.timers))
{
    // The latest status is handed over before connecting, so the listeners start from the current
    // status rather than from none.
    SyncStatusStream& statuses = container.read(syncStatusProvider);
    m_listeners->setPreviousSyncStatus(statuses.latest());
    connect(&statuses, &SyncStatusStream::published, m_listeners.get(), &TimerScreenListeners::onSyncStatus);
    // This registration is what the destructor undoes; the count of registered sessions decides
    // whether the shared state goes idle.
    container.read(timerScreenSessionsProvider).add(session);
    // An entry already known (read by an earlier screen) is adopted as well.
    m_listeners->_lookAtActiveEntry();
}

TimerScreenLifecycle::~TimerScreenLifecycle()
{
    // Only what exists is touched: the container may be on its way out too.
    TimerScreenSessions* sessions = m_container ? m_container->peek(timerScreenSessionsProvider) : nullptr;
    if (!sessions) {
        return;
    }
    // m_session is a QPointer and is null if the session was destroyed first; the remaining count
    // still decides below.
    if (m_session) {
        sessions->remove(*m_session);
    }
    if (sessions->count() > 0) {
        return; // a later timer screen speaks for the session now
    }
    // Each shared object is reset only if it already exists, so tear-down never creates a
    // provider.
    if (TrayService* tray = m_container->peek(trayServiceProvider)) {
        tray->updateState(TrayState::idle);
    }
    if (StateCell<bool>* tracking = m_container->peek(isTrackingActiveProvider)) {
        tracking->set(false);
    }
    if (StateCell<std::optional<QString>>* entryId = m_container->peek(activeEntryIdProvider)) {
        entryId->set(std::nullopt);
    }
}

void TimerScreenLifecycle::firstFrameShown()
{
    // Only forwards to the checks object, which owns the scheduling and the once-only rule.
    m_checks->scheduleAfterFirstFrame();
}

} // namespace rododav
