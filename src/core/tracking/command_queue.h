#pragma once

#include "core/services/api/entry_command.h"

#include <QCoroTask>
#include <QString>

namespace rododav {

// The offline queue as a session's entry commands need it. Every call may
// fail (the database); the session reads a failure as "nothing queued".
class CommandQueue {
public:
    virtual ~CommandQueue() = default;
    // Stores the command for the replay; an insert failure reaches the caller.
    virtual QCoro::Task<> queue(EntryCommand command) = 0;
    // Whether commands of this entry wait in the queue.
    virtual QCoro::Task<bool> hasQueuedCommands(QString entryId) = 0;
    // Whether a stop of this entry waits in the queue: the person ended it,
    // whatever the server still says.
    virtual QCoro::Task<bool> hasQueuedStop(QString entryId) = 0;
    // A replay now (it waits while the server is away).
    virtual void replayNow() = 0;
    // Sends the entry's queued commands now and completes true once none is
    // left, false when they cannot go out now.
    virtual QCoro::Task<bool> deliverQueued(QString entryId) = 0;
};

} // namespace rododav
