/*
 * Ties the session held by AuthNotifier to two longer-lived services. A sign-out or an
 * organisation switch disconnects the socket, and the sync service gets a callback that names the
 * current row owner each time it is asked.
 */
#include "core/signin/session_hooks.h"

#include "core/container/container.h"
#include "core/services/socket/socket_service.h"
#include "core/services/sync/sync_service.h"
#include "core/signin/auth_provider.h"

namespace rododav {

void disconnectSocketWithSession(AuthNotifier& auth, SocketService& socket)
{
    QObject::connect(&auth, &AuthNotifier::signedOut, &socket, &SocketService::disconnect);
    QObject::connect(&auth, &AuthNotifier::organizationSwitched, &socket, &SocketService::disconnect);
}

AppDatabase::OwnerSource ownerSourceFor(const AuthNotifier& auth)
{
    // The state is read on every call, not captured once, so rows queued after a switch get the
    // new owner; a signed-out state or an empty user id yields no owner, while an empty org id is
    // still passed on.
    return [&auth]() -> std::optional<RowOwner> {
        const AuthState state = auth.current();
        if (!state.isAuthenticated() || state.userId().isEmpty()) {
            return std::nullopt;
        }
        return RowOwner { state.userId(), state.orgId() };
    };
}

void connectSessionHooks(Container& container)
{
    // The sign-in state is read first, so it is created first and outlives both.
    AuthNotifier& auth = container.read(authStateProvider);
    disconnectSocketWithSession(auth, container.read(socketServiceProvider));
    container.read(syncServiceProvider).setOwnerSource(ownerSourceFor(auth));
}

} // namespace rododav
