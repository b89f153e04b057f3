#pragma once

#include "core/container/provider.h"
#include "core/session/session_control.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace rododav {

class Container;
class TrackingSession;

// The tracking sessions of the timer screens that exist now, in the order
// they were built (a router rebuild may build the next screen before the old
// one is gone). The newest is the one the rest of the app talks to.
class TimerScreenSessions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void add(TrackingSession& session);
    void remove(TrackingSession& session);
    // The newest screen's session, or nothing when no timer screen exists.
    TrackingSession* current() const;
    int count() const;

signals:
    void changed();

private:
    void prune() const;

    mutable QList<QPointer<TrackingSession>> m_sessions;
};

extern const Provider<TimerScreenSessions> timerScreenSessionsProvider;

// The session control over the newest timer screen's session; without a
// timer screen nothing runs.
class TimerScreenSessionControl : public SessionControl {
public:
    explicit TimerScreenSessionControl(TimerScreenSessions& sessions);

    std::optional<QString> runningEntryId() const override;
    QCoro::Task<> stopRunning() override;
    void endRunningLocally() override;

private:
    QPointer<TimerScreenSessions> m_sessions;
};

// "Stop & Close": a timer screen with a session stops it and then quits
// (stopRequestProvider); with nothing to stop the app quits at once
// (quitRequestProvider), so the choice never goes unanswered.
void requestStopThenQuit(Container& container);

} // namespace rododav
