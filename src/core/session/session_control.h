#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace rododav {

// What the pages outside the timer screen may ask of the running tracking
// session. The provider's default (TimerScreenSessionControl) acts on the
// newest timer screen's session and reports that nothing runs while no timer
// screen exists.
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

extern const Provider<SessionControl> sessionControlProvider;

} // namespace rododav
