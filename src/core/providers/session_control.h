#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

namespace rododav {

class TrackingSession;

// What the pages outside the timer screen may ask of the running tracking
// session.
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

// The control over the tracking session of the timer screen now shown. The
// timer screen attaches its session when it is built; the session detaches
// itself by going away. Without a session nothing runs.
class TrackingSessionControl : public SessionControl {
public:
    void attach(TrackingSession* session);
    TrackingSession* session() const;

    std::optional<QString> runningEntryId() const override;
    QCoro::Task<> stopRunning() override;
    void endRunningLocally() override;

private:
    QPointer<TrackingSession> m_session;
};

// Always a TrackingSessionControl unless a test overrides it.
extern const Provider<SessionControl> sessionControlProvider;

// Attaches `session` to the container's session control (when it is the
// tracking kind); nullptr detaches.
void attachTrackingSession(Container& container, TrackingSession* session);

} // namespace rododav
