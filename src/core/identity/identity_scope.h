#pragma once

#include "core/container/container.h"
#include "core/container/provider.h"
#include "core/tracking/session_recipe.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class ContainerController;
class ContainerLink;
class TimerScreenListeners;
class TrackingSession;

// Who the app works for: the signed-in user in one organisation.
struct Identity {
    QString userId;
    QString orgId;
    bool operator==(const Identity&) const = default;
};

// Everything kept for one identity: the tracking session with its
// background work and listeners, and every source and cache of that
// person's data (the providers made with ProviderScope::identity, read from
// here; anything else is read from the shared container). Destroying the
// scope destroys all of it: a fetch still under way then delivers nowhere,
// the session ends locally without sending anything (the sign-in state's
// hook has stopped it on the server before), and the tray and the shared
// tracking cells go idle.
class IdentityScope : public Container {
    Q_OBJECT

public:
    IdentityScope(Container& shared, Identity identity, QObject* parent = nullptr);
    ~IdentityScope() override;

    const Identity& identity() const { return m_identity; }

    // The identity's tracking session, built on the first call together with
    // its listeners (sessionRecipeProvider); the same one afterwards.
    TrackingSession& session();
    // The session when it has been built, else nullptr; never builds.
    TrackingSession* existingSession() const { return m_session.get(); }
    TimerScreenListeners* listeners() const { return m_listeners.get(); }

private:
    Identity m_identity;
    std::unique_ptr<TrackingSession> m_session;
    std::unique_ptr<TimerScreenListeners> m_listeners;
};

// The container's one identity scope: created by the first current() while
// someone is signed in, and dropped with everything it owns as soon as the
// identity changes (sign-out, another user, another organisation), before
// anything can read it for the next identity. changed() tells the views to
// read current() again.
class IdentityScopes : public QObject {
    Q_OBJECT

public:
    // Who is signed in now; nothing while nobody is.
    using IdentitySource = std::function<std::optional<Identity>()>;

    IdentityScopes(Container& shared, IdentitySource identityNow, QObject* parent = nullptr);
    ~IdentityScopes() override;

    // The scope of the identity signed in now (created here on first use),
    // or nullptr while nobody is signed in.
    IdentityScope* current();
    // The scope held now, or nullptr; never creates.
    IdentityScope* held() const { return m_scope.get(); }
    // Who the scope is (or will be) for; nothing while nobody is signed in.
    const std::optional<Identity>& identity() const { return m_identity; }

    // Looks at the identity again and drops the scope when it changed; the
    // sign-in state's every change calls it.
    void follow();

signals:
    // The identity changed: the previous scope, if any, is gone.
    void changed();

private:
    Container& m_shared;
    IdentitySource m_identityNow;
    std::optional<Identity> m_identity;
    std::unique_ptr<IdentityScope> m_scope;
};

// Over authStateProvider; also installs the sign-in state's hook that stops
// the running session before a sign-out or an organisation switch.
extern const Provider<IdentityScopes> identityScopesProvider;

// identityScopesProvider's current scope of `container`.
IdentityScope* currentScope(Container& container);

// A view's binding: calls `bind` with the current scope now and again every
// time the identity changes (nullptr while nobody is signed in), for as long
// as `context` lives. The view lets go of everything of the previous scope
// in `bind` and emits the change signals of what it shows. Disconnecting the
// answer ends the binding early.
QMetaObject::Connection followIdentityScope(Container& container, QObject* context, std::function<void(IdentityScope*)> bind);
// The same for a view that holds its container behind `link`: the binding
// ends with the container it was made for, so a view given another container
// hears only the new one's changes of identity.
void followIdentityScope(ContainerLink& link, QObject* context, std::function<void(IdentityScope*)> bind);
// The same for a controller, as long as it lives and holds its container.
void followIdentityScope(ContainerController& view, std::function<void(IdentityScope*)> bind);

} // namespace rododav
