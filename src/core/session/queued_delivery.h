#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace rododav {

class SyncService;

// Sends an entry's queued commands now, for a command that must not go out
// before them and cannot wait in the queue itself (a project switch's stop,
// which a start follows at once): probes the server when it counts as away,
// replays, and completes true once none of the entry's commands waits any
// more. False when they cannot go out now: the server is away, or they wait
// for a later attempt.
QCoro::Task<bool> deliverQueuedCommands(QPointer<SyncService> sync, QString entryId);

} // namespace rododav
