/*
 * Builds the link bundles that a tracking session and its screen listener use to reach shared
 * services, all read from one identity scope. Some links are pointers read once at build time. The
 * rest are lambdas holding a QPointer to the scope, which do nothing or return nothing once the
 * scope is destroyed. Two local providers supply the command queue over the sync service and the
 * focus adapter.
 */
#include "core/session/tracking_session_wiring.h"

#include "core/container/container.h"
#include "core/notifiers/toast_notifier.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/services/focus/focus_service.h"
#include "core/services/sync/sync_service.h"
#include "core/session/identity_scope.h"
#include "core/session/personal_stores.h"
#include "core/session/rododav_data_sources.h"
#include "core/session/session_background_runner.h"
#include "core/session/session_dialogs.h"
#include "core/session/sync_command_queue.h"
#include "core/session/today_entries_refresh.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/entry_changes.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"

#include <QPointer>

namespace rododav {

namespace {
    // Focus mode as the session drives it.
    class FocusServiceControl : public FocusControl {
    public:
        // Holds the focus service weakly: once it is destroyed, isActive reports false and pause,
        // resume and stop do nothing.
        explicit FocusServiceControl(FocusService& focus) : m_focus(&focus) { }
        bool isActive() const override { return m_focus && m_focus->state().isActive; }
        void pause() override
        {
            if (m_focus) {
                m_focus->pause();
            }
        }
        void resume() override
        {
            if (m_focus) {
                m_focus->resume();
            }
        }
        void stop() override
        {
            if (m_focus) {
                m_focus->stop();
            }
        }

    private:
        QPointer<FocusService> m_focus;
    };

    // The session's commands go through this queue, which wraps the sync service read from the
    // same container.
    const Provider<SyncCommandQueue> sessionCommandQueueProvider { "sessionCommandQueueProvider",
        [](Container& c) { return std::make_unique<SyncCommandQueue>(c.read(syncServiceProvider)); } };

    const Provider<FocusServiceControl> sessionFocusControlProvider { "sessionFocusControlProvider",
        [](Container& c) { return std::make_unique<FocusServiceControl>(c.read(focusServiceProvider)); } };

    // The points service is held weakly, so a service destroyed while the session still runs makes
    // recording a no-op.
    QCoro::Task<> recordPoints(QPointer<GamificationService> points, double hours)
    {
        if (!points) {
            co_return;
        }
        auto record = points->recordSession(hours);
        co_await std::move(record);
    }
} // namespace

TrackingSessionLinks trackingSessionLinksFor(IdentityScope& scope)
{
    // Shared objects are read from the scope too: it passes them on.
    QPointer<Container> c(&scope);
    // From here on, every lambda captures c rather than the scope, so it can check whether the
    // scope still lives.
    TrackingSessionLinks links;
    links.api = &scope.read(rododavApiProvider);
    links.consent = &scope.read(consentServiceProvider);
    // The identity is copied into the lambda, so the consent owner stays the one this scope was
    // built for, whenever it is asked.
    links.signedIn = [identity = scope.identity()] { return ConsentOwner { identity.userId, identity.orgId }; };
    // If the scope is gone or no wizard has been filled in, the returned task completes at once
    // with std::nullopt.
    links.showConsentWizard = [c]() -> QCoro::Task<std::optional<ConsentState>> {
        if (!c || !c->read(sessionDialogsProvider).showConsentWizard) {
            return []() -> QCoro::Task<std::optional<ConsentState>> { co_return std::nullopt; }();
        }
        return c->read(sessionDialogsProvider).showConsentWizard();
    };
    links.queue = &scope.read(sessionCommandQueueProvider);
    links.updateTray
        = [c](TrayState state, std::optional<QString> projectName, std::optional<QString> elapsed, std::function<QString()> elapsedNow) {
              if (c) {
                  c->read(trayServiceProvider).updateState(state, std::move(projectName), std::move(elapsed), std::move(elapsedNow));
              }
          };
    // The service is read once here, so points keep going to this scope's gamification service.
    QPointer<GamificationService> points(&scope.read(gamificationProvider));
    links.recordSession = [points](double hours) { return recordPoints(points, hours); };
    links.toast = [c](const QString& message, ToastType type, std::chrono::milliseconds duration) {
        if (c) {
            c->read(toastProvider).show(message, type, duration);
        }
    };
    links.focus = &scope.read(sessionFocusControlProvider);
    // Returns null when the scope is gone, so the session gets no background services.
    links.makeServices = [c](TrackingSession& session) -> std::unique_ptr<SessionBackgroundServices> {
        if (!c) {
            return nullptr;
        }
        return sessionBackgroundServicesFor(*c, session);
    };
    // These links are pointers to the scope's shared tracking cells, not copies of their values.
    links.isTrackingActive = &scope.read(isTrackingActiveProvider);
    links.isTrackingPaused = &scope.read(isTrackingPausedProvider);
    links.activeEntryId = &scope.read(activeEntryIdProvider);
    links.refreshTodayEntries = [c] {
        if (c) {
            refreshTodayEntriesWhenShown(*c);
        }
    };
    links.refreshActiveEntry = [c] {
        if (c) {
            refreshDataSource(*c, activeEntryProvider);
        }
    };
    links.entryChanged = [c](const QString& entryId) {
        if (c) {
            c->read(entryChangesProvider).note(entryId);
        }
    };
    links.projectNameFor = [c](const QString& projectId) -> std::optional<QString> {
        if (!c) {
            return std::nullopt;
        }
        // Only a project list that is already loaded is searched; an unloaded list or an id that
        // is not in it gives std::nullopt.
        const AsyncValue<QList<Project>>* projects = c->peek(projectsProvider);
        if (!projects || !projects->value()) {
            return std::nullopt;
        }
        for (const Project& project : *projects->value()) {
            if (project.id() == projectId) {
                return project.name();
            }
        }
        return std::nullopt;
    };
    return links;
}

ScreenListenerLinks screenListenerLinksFor(IdentityScope& scope)
{
    QPointer<Container> c(&scope);
    // Makes a refresher with no arguments for one data source. The provider is captured by
    // reference, so only providers that outlive the links may be passed.
    const auto refresher = [c](const auto& provider) {
        return [c, &provider] {
            if (c) {
                refreshDataSource(*c, provider);
            }
        };
    };
    ScreenListenerLinks links;
    // The request cells, the focus count and the active entry are read now and handed on as
    // pointers.
    links.stopRequest = &scope.read(stopRequestProvider);
    links.pauseAndHideRequest = &scope.read(pauseAndHideRequestProvider);
    links.timerToggleRequest = &scope.read(timerToggleRequestProvider);
    links.pauseToggleRequest = &scope.read(pauseToggleRequestProvider);
    links.windowFocusCount = &scope.read(windowFocusCountProvider);
    links.activeEntry = &scope.read(activeEntryProvider);
    links.refreshTodayEntries = refresher(todayEntriesProvider);
    links.refreshActiveEntry = refresher(activeEntryProvider);
    links.refreshProjects = refresher(projectsProvider);
    links.quitApp = [c] {
        if (c) {
            c->read(quitRequestProvider).request();
        }
    };
    links.hideWindow = [c] {
        // Hiding does nothing until the view layer has filled in the dialog hook.
        if (c && c->read(sessionDialogsProvider).hideWindow) {
            c->read(sessionDialogsProvider).hideWindow();
        }
    };
    links.toast = [c](const QString& message, ToastType type, std::chrono::milliseconds duration) {
        if (c) {
            c->read(toastProvider).show(message, type, duration);
        }
    };
    return links;
}

} // namespace rododav
