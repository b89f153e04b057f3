#pragma once

#include "core/models/time_entry.h"
#include "core/services/api/entry_command.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

namespace rododav {

class CommandQueue;
class RododavApi;

// Decides where one of a session's entry commands goes: to the server now,
// or into the offline queue. The rule is kept here alone: while its entry has
// commands queued, a command goes behind them (sent now, it could reach the
// server before them); and one the server could not be reached for is queued.
// Its coroutines end without doing anything once `owner` is gone.
class EntryCommandRoute {
public:
    EntryCommandRoute(QObject* owner, RododavApi* api, CommandQueue* queue) : m_owner(owner), m_api(api), m_queue(queue) { }

    struct Attempt {
        std::optional<TimeEntry> answer; // sent, and the server's answer
        std::exception_ptr failure; // sent, and it failed
        bool behindQueued = false; // not sent: the entry's queued commands go first
        // Whether the command belongs in the queue now.
        bool goesToQueue() const;
    };
    // Sends the command unless its entry has commands queued.
    QCoro::Task<Attempt> attempt(EntryCommand command);
    // Queues the command (with the time it was decided at when it has none)
    // and starts a replay; false without a queue. An insert failure reaches
    // the caller.
    QCoro::Task<bool> queue(EntryCommand command, Instant decidedAt);
    // For a command that cannot wait in the queue (a project switch's stop,
    // which a start follows): true once none of the entry's commands waits,
    // sending them now if need be; false when they cannot go out now.
    QCoro::Task<bool> clearAhead(QString entryId);

    // The questions to the queue, false without one or when it cannot be read
    // (logged).
    QCoro::Task<bool> hasQueuedCommands(QString entryId);
    QCoro::Task<bool> hasQueuedStop(QString entryId);
    void replayNow();

private:
    QPointer<QObject> m_owner;
    RododavApi* m_api;
    CommandQueue* m_queue;
};

} // namespace rododav
