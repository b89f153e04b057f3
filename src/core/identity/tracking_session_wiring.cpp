/*
 * Connects an identity scope's tracking session and its screen listeners to the rest of the app.
 * Small adapters wrap focus mode, the person's prompts and the app's outlets. Each adapter holds
 * its scope or service through a QPointer, so a call made after that object is gone does nothing.
 * The scope reads these adapters through providers. trackingSessionLinksFor and
 * screenListenerLinksFor then fill the session's link structs with objects read from the scope and
 * with callbacks that capture the scope weakly.
 */
#include "core/identity/tracking_session_wiring.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/identity/personal_stores.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/services/focus/focus_service.h"
#include "core/services/sync/sync_service.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_background_runner.h"
#include "core/tracking/session_dialogs.h"
#include "core/tracking/sync_command_queue.h"
#include "core/tracking/today_entries_refresh.h"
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
        // Focus mode as seen by the session; once the FocusService is destroyed, isActive answers
        // false and the other calls do nothing.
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

    // Made without ProviderScope::identity, so by the scope's rule this queue, like the focus
    // control below, lives in the shared container even when read through a scope.
    const Provider<SyncCommandQueue> sessionCommandQueueProvider { "sessionCommandQueueProvider",
        [](Container& c) { return std::make_unique<SyncCommandQueue>(c.read(syncServiceProvider)); } };

    const Provider<FocusServiceControl> sessionFocusControlProvider { "sessionFocusControlProvider",
        [](Container& c) { return std::make_unique<FocusServiceControl>(c.read(focusServiceProvider)); } };

    // The points store is held weakly; if it is gone when the session ends, the hours are dropped
    // without being recorded.
    QCoro::Task<> recordPoints(QPointer<GamificationService> points, double hours)
    {
        if (!points) {
            co_return;
        }
        auto record = points->recordSession(hours);
        co_await std::move(record);
    }

    // The person of one identity scope: its identity, its dialogs, the toasts.
    class ScopePrompts : public SessionPrompts {
    public:
        // The owner is fixed at construction, so every consent the session asks about belongs to
        // the scope's identity.
        ScopePrompts(Container& scope, ConsentOwner who) : m_scope(&scope), m_who(std::move(who)) { }
        ConsentOwner signedIn() const override { return m_who; }
        QCoro::Task<std::optional<ConsentState>> askConsent() override
        {
            // With no scope, or with no wizard installed in sessionDialogsProvider, the answer is
            // "no consent given" rather than a call to an empty function.
            if (!m_scope || !m_scope->read(sessionDialogsProvider).showConsentWizard) {
                // An immediately invoked coroutine lambda gives a task that completes at once with
                // nothing.
                return []() -> QCoro::Task<std::optional<ConsentState>> { co_return std::nullopt; }();
            }
            return m_scope->read(sessionDialogsProvider).showConsentWizard();
        }
        void toast(const QString& message, ToastType type, std::chrono::milliseconds duration) override
        {
            if (m_scope) {
                m_scope->read(toastProvider).show(message, type, duration);
            }
        }

    private:
        QPointer<Container> m_scope;
        ConsentOwner m_who;
    };

    const Provider<ScopePrompts> sessionPromptsProvider { "sessionPromptsProvider",
        [](Container& c) {
            // Normally c is the scope, because the provider is identity-scoped; if it is not, the
            // owner is an empty ConsentOwner.
            auto* scope = dynamic_cast<IdentityScope*>(&c);
            const ConsentOwner who = scope ? ConsentOwner { scope->identity().userId, scope->identity().orgId } : ConsentOwner {};
            return std::make_unique<ScopePrompts>(c, who);
        },
        ProviderScope::identity };

    // The app around one identity scope's session: the tray, its sources, points.
    class ScopeOutlets : public SessionOutlets {
    public:
        // The points store is read from the scope at construction, since it belongs to that
        // scope's user.
        explicit ScopeOutlets(Container& scope) : m_scope(&scope), m_points(&scope.read(gamificationProvider)) { }
        void showInTray(TrayState state, std::optional<QString> projectName, std::optional<QString> elapsed,
            std::function<QString()> elapsedNow) override
        {
            if (m_scope) {
                // The tray is shared, but it is read through the scope, which passes shared
                // objects on.
                m_scope->read(trayServiceProvider).updateState(state, std::move(projectName), std::move(elapsed), std::move(elapsedNow));
            }
        }
        void refreshTodayEntries() override
        {
            if (m_scope) {
                refreshTodayEntriesWhenShown(*m_scope);
            }
        }
        void refreshActiveEntry() override
        {
            if (m_scope) {
                refreshDataSource(*m_scope, activeEntryProvider);
            }
        }
        void entryChanged(const QString& entryId) override
        {
            if (m_scope) {
                m_scope->read(entryChangesProvider).note(entryId);
            }
        }
        std::optional<QString> projectNameFor(const QString& projectId) const override
        {
            if (!m_scope) {
                return std::nullopt;
            }
            // peek, not read: a project name is taken only from projects already loaded, so asking
            // for one never starts a fetch.
            const AsyncValue<QList<Project>>* projects = m_scope->peek(projectsProvider);
            if (!projects || !projects->value()) {
                return std::nullopt;
            }
            // A linear search by id; it gives nothing while the projects are not loaded or when no
            // project matches.
            for (const Project& project : *projects->value()) {
                if (project.id() == projectId) {
                    return project.name();
                }
            }
            return std::nullopt;
        }
        // Goes through recordPoints, so a points store that has gone away ends the task quietly.
        QCoro::Task<> recordSession(double hours) override { return recordPoints(m_points, hours); }

    private:
        QPointer<Container> m_scope;
        QPointer<GamificationService> m_points;
    };

    const Provider<ScopeOutlets> sessionOutletsProvider { "sessionOutletsProvider",
        [](Container& c) { return std::make_unique<ScopeOutlets>(c); }, ProviderScope::identity };
} // namespace

TrackingSessionLinks trackingSessionLinksFor(IdentityScope& scope)
{
    // Shared objects are read from the scope too: it passes them on.
    QPointer<Container> c(&scope);
    // Each pointer here refers to an object the scope or the shared container owns; the session
    // only uses them and must not outlive the scope.
    TrackingSessionLinks links;
    links.api = &scope.read(rododavApiProvider);
    links.queue = &scope.read(sessionCommandQueueProvider);
    links.consent = &scope.read(consentServiceProvider);
    links.prompts = &scope.read(sessionPromptsProvider);
    links.outlets = &scope.read(sessionOutletsProvider);
    links.focus = &scope.read(sessionFocusControlProvider);
    // The session calls this to build its background services; once the scope is gone it gets
    // nullptr instead.
    links.makeServices = [c](TrackingSession& session) -> std::unique_ptr<SessionBackgroundServices> {
        if (!c) {
            return nullptr;
        }
        return sessionBackgroundServicesFor(*c, session);
    };
    // These shared cells are the ones the scope's destructor resets to idle when a session
    // existed.
    links.isTrackingActive = &scope.read(isTrackingActiveProvider);
    links.isTrackingPaused = &scope.read(isTrackingPausedProvider);
    links.activeEntryId = &scope.read(activeEntryIdProvider);
    return links;
}

ScreenListenerLinks screenListenerLinksFor(IdentityScope& scope)
{
    QPointer<Container> c(&scope);
    // Builds, for one provider, a callback that refreshes that data source in the scope for as
    // long as the scope exists; the provider is captured by reference.
    const auto refresher = [c](const auto& provider) {
        return [c, &provider] {
            if (c) {
                refreshDataSource(*c, provider);
            }
        };
    };
    ScreenListenerLinks links;
    links.stopRequest = &scope.read(stopRequestProvider);
    links.pauseAndHideRequest = &scope.read(pauseAndHideRequestProvider);
    links.timerToggleRequest = &scope.read(timerToggleRequestProvider);
    links.pauseToggleRequest = &scope.read(pauseToggleRequestProvider);
    links.windowFocusCount = &scope.read(windowFocusCountProvider);
    links.activeEntry = &scope.read(activeEntryProvider);
    links.refreshTodayEntries = refresher(todayEntriesProvider);
    links.refreshActiveEntry = refresher(activeEntryProvider);
    links.refreshProjects = refresher(projectsProvider);
    // Quitting goes through the shared quit request counter, so whatever listens for that request
    // decides how the app quits.
    links.quitApp = [c] {
        if (c) {
            c->read(quitRequestProvider).request();
        }
    };
    links.hideWindow = [c] {
        // hideWindow is optional in sessionDialogsProvider, so it is checked before it is called.
        if (c && c->read(sessionDialogsProvider).hideWindow) {
            c->read(sessionDialogsProvider).hideWindow();
        }
    };
    // A toast from the listeners is dropped if the scope has been destroyed in the meantime.
    links.toast = [c](const QString& message, ToastType type, std::chrono::milliseconds duration) {
        if (c) {
            c->read(toastProvider).show(message, type, duration);
        }
    };
    return links;
}

} // namespace rododav
