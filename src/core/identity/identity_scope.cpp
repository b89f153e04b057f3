#include "core/identity/identity_scope.h"

#include "core/container/container_controller.h"
#include "core/container/container_link.h"
#include "core/identity/session_control.h"
#include "core/identity/tracking_session_wiring.h"
#include "core/services/desktop/tray_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/sync/sync_status_stream.h"
#include "core/signin/auth_provider.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/timer_screen_listeners.h"
#include "core/tracking/tracking_session.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"

#include <QPointer>

namespace rododav {

IdentityScope::IdentityScope(Container& shared, Identity identity, QObject* parent)
    : Container(shared, parent), m_identity(std::move(identity))
{
}

IdentityScope::~IdentityScope()
{
    const bool hadSession = static_cast<bool>(m_session);
    m_listeners.reset();
    m_session.reset(); // stops its timers and background work; sends nothing
    dropAll();
    // Only what exists is touched, the shared container may be on its way out too.
    Container& shared = *sharedContainer();
    // The organisation's screenshot settings came with this identity's
    // session: the next identity starts from the defaults until its own arrive.
    if (ScreenshotService* screenshots = shared.peek(screenshotServiceProvider)) {
        screenshots->updateSettings(ScreenshotSettings());
    }
    if (!hadSession) {
        return;
    }
    // No session remains: nothing local tracks any more.
    if (TrayService* tray = shared.peek(trayServiceProvider)) {
        tray->updateState(TrayState::idle);
    }
    if (StateCell<bool>* tracking = shared.peek(isTrackingActiveProvider)) {
        tracking->set(false);
    }
    if (StateCell<bool>* paused = shared.peek(isTrackingPausedProvider)) {
        paused->set(false);
    }
    if (StateCell<std::optional<QString>>* entryId = shared.peek(activeEntryIdProvider)) {
        entryId->set(std::nullopt);
    }
}

TrackingSession& IdentityScope::session()
{
    if (m_session) {
        return *m_session;
    }
    const SessionRecipe& recipe = read(sessionRecipeProvider);
    TrackingSessionLinks links = recipe.links ? recipe.links(*this) : trackingSessionLinksFor(*this);
    ScreenListenerLinks listenerLinks = recipe.listenerLinks ? recipe.listenerLinks(*this) : screenListenerLinksFor(*this);
    m_session = std::make_unique<TrackingSession>(std::move(links), recipe.timers, recipe.clock, recipe.intervals);
    m_listeners = std::make_unique<TimerScreenListeners>(*m_session, std::move(listenerLinks), recipe.timers);
    SyncStatusStream& statuses = read(syncStatusProvider);
    m_listeners->setPreviousSyncStatus(statuses.latest());
    connect(&statuses, &SyncStatusStream::published, m_listeners.get(), &TimerScreenListeners::onSyncStatus);
    // An entry the server already runs for this person is adopted.
    m_listeners->_lookAtActiveEntry();
    return *m_session;
}

IdentityScopes::IdentityScopes(Container& shared, IdentitySource identityNow, QObject* parent)
    : QObject(parent), m_shared(shared), m_identityNow(std::move(identityNow))
{
    m_identity = m_identityNow ? m_identityNow() : std::nullopt;
}

IdentityScopes::~IdentityScopes()
{
    m_scope.reset();
}

IdentityScope* IdentityScopes::current()
{
    follow();
    if (!m_identity) {
        return nullptr;
    }
    if (!m_scope) {
        m_scope = std::make_unique<IdentityScope>(m_shared, *m_identity);
    }
    return m_scope.get();
}

void IdentityScopes::follow()
{
    std::optional<Identity> now = m_identityNow ? m_identityNow() : std::nullopt;
    if (now == m_identity) {
        return;
    }
    m_identity = std::move(now);
    // Gone before anyone is told, so no reader can reach the previous person's data.
    std::unique_ptr<IdentityScope> previous = std::move(m_scope);
    previous.reset();
    emit changed();
}

namespace {
    QCoro::Task<> stopRunningSession(QPointer<Container> container)
    {
        if (!container) {
            co_return;
        }
        auto stop = container->read(sessionControlProvider).stopRunning();
        co_await std::move(stop);
    }
} // namespace

const Provider<IdentityScopes> identityScopesProvider { "identityScopesProvider",
    [](Container& c) {
        AuthNotifier& auth = c.read(authStateProvider);
        QPointer<AuthNotifier> signIn(&auth);
        auto scopes = std::make_unique<IdentityScopes>(c, [signIn]() -> std::optional<Identity> {
            if (!signIn) {
                return std::nullopt;
            }
            const AuthState state = signIn->current();
            if (!state.isAuthenticated() || state.userId().isEmpty()) {
                return std::nullopt;
            }
            return Identity { state.userId(), state.orgId() };
        });
        QObject::connect(&auth.state(), &AsyncValueBase::changed, scopes.get(), &IdentityScopes::follow);
        // Toasts still up from the person before (their stop, their capture)
        // are not the next person's; those shown while signed out stay on the
        // sign-in screen until someone signs in.
        QPointer<ToastNotifier> toasts(&c.read(toastProvider));
        IdentityScopes* held = scopes.get();
        QObject::connect(held, &IdentityScopes::changed, held, [held, toasts] {
            if (toasts && held->identity()) {
                toasts->clear();
            }
        });
        // A session exists only inside a scope, so from here on
        // the sign-in state stops it before a sign-out or a switch.
        QPointer<Container> container(&c);
        auth.setBeforeSessionChange([container] { return stopRunningSession(container); });
        return scopes;
    } };

IdentityScope* currentScope(Container& container)
{
    return container.read(identityScopesProvider).current();
}

QMetaObject::Connection followIdentityScope(Container& container, QObject* context, std::function<void(IdentityScope*)> bind)
{
    QPointer<IdentityScopes> scopes(&container.read(identityScopesProvider));
    QMetaObject::Connection connection = QObject::connect(scopes.data(), &IdentityScopes::changed, context, [scopes, bind] {
        if (scopes) {
            bind(scopes->current());
        }
    });
    bind(scopes->current());
    return connection;
}

void followIdentityScope(ContainerLink& link, QObject* context, std::function<void(IdentityScope*)> bind)
{
    link.bindToHeld([context, &bind](Container& held) { return followIdentityScope(held, context, std::move(bind)); });
}

void followIdentityScope(ContainerController& view, std::function<void(IdentityScope*)> bind)
{
    view.bindToHeld([&view, &bind](Container& held) { return followIdentityScope(held, &view, std::move(bind)); });
}

} // namespace rododav
