#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace rododav {

// What the pages outside the timer screen may ask of the running tracking
// session. The provider's default (ScopeSessionControl) acts on the session
// of the identity scope held now and reports that nothing runs while there
// is none.
class SessionControl {
public:
    virtual ~SessionControl() = default;

    // The id of the entry the local session runs, or nothing.
    virtual std::optional<QString> runningEntryId() const = 0;
    // Stops the running session as the stop button does (online, or queued
    // for the sync service when offline); completes when the stop has been
    // sent or queued. Does nothing when no session runs.
    virtual QCoro::Task<> stopRunning() = 0;
    // The server no longer holds the running entry (it was deleted): ends the
    // local session the way a stop the server already made does.
    virtual void endRunningLocally() = 0;
};

// Nothing runs (for tests of pages without a timer screen).
class NoSessionControl : public SessionControl {
public:
    std::optional<QString> runningEntryId() const override { return std::nullopt; }
    QCoro::Task<> stopRunning() override { co_return; }
    void endRunningLocally() override { }
};

class IdentityScopes;

// The session control over the session of the scope held now (never
// creating a scope or a session).
class ScopeSessionControl : public SessionControl {
public:
    explicit ScopeSessionControl(IdentityScopes& scopes);

    std::optional<QString> runningEntryId() const override;
    QCoro::Task<> stopRunning() override;
    void endRunningLocally() override;

private:
    IdentityScopes& m_scopes;
};

extern const Provider<SessionControl> sessionControlProvider;

class Container;

// "Stop & Close": a running session is stopped and then the app quits
// (stopRequestProvider); with nothing to stop the app quits at once
// (quitRequestProvider), so the choice never goes unanswered.
void requestStopThenQuit(Container& container);

} // namespace rododav
