/*
 * Lets pages outside the timer screen reach the running tracking session through the identity
 * scope held now, never creating a scope or a session. requestStopThenQuit chooses between the
 * stop-then-quit request and a plain quit request.
 */
#include "core/identity/session_control.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/tracking/tracking_session.h"
#include "core/wiring/window_state.h"

#include <QPointer>

namespace rododav {

namespace {
    TrackingSession* heldSession(const IdentityScopes& scopes)
    {
        const IdentityScope* scope = scopes.held();
        // Neither held() nor existingSession() builds anything, so the answer is nullptr while
        // nobody is signed in or before a session is started.
        return scope ? scope->existingSession() : nullptr;
    }
} // namespace

ScopeSessionControl::ScopeSessionControl(IdentityScopes& scopes) : m_scopes(scopes)
{
}

std::optional<QString> ScopeSessionControl::runningEntryId() const
{
    const TrackingSession* session = heldSession(m_scopes);
    return session ? session->activeEntryIdValue() : std::nullopt;
}

QCoro::Task<> ScopeSessionControl::stopRunning()
{
    // Held as a QPointer so that the check below treats a session that is already destroyed as
    // absent.
    QPointer<TrackingSession> session = heldSession(m_scopes);
    // A session that is not tracking has nothing to stop, so the task completes at once.
    if (!session || !session->isTracking()) {
        co_return;
    }
    auto stop = session->_stopTimer();
    co_await std::move(stop);
}

void ScopeSessionControl::endRunningLocally()
{
    if (TrackingSession* session = heldSession(m_scopes)) {
        session->endRunningLocally();
    }
}

const Provider<SessionControl> sessionControlProvider { "sessionControlProvider",
    [](Container& c) -> std::unique_ptr<SessionControl> { return std::make_unique<ScopeSessionControl>(c.read(identityScopesProvider)); } };

void requestStopThenQuit(Container& container)
{
    const IdentityScope* scope = container.read(identityScopesProvider).held();
    const TrackingSession* session = scope ? scope->existingSession() : nullptr;
    // Only a running session needs the stop before quitting; otherwise the quit is requested
    // directly, so the request is always answered.
    if (session && session->isTracking()) {
        container.read(stopRequestProvider).request();
    } else {
        container.read(quitRequestProvider).request();
    }
}

} // namespace rododav
