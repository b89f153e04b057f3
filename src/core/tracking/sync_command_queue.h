#pragma once

#include "core/tracking/command_queue.h"

#include <QPointer>

namespace rododav {

class SyncService;

// The sync service's operations queue behind a session. Once the service is
// gone every call fails (queue, the questions) or does nothing (replayNow).
class SyncCommandQueue : public CommandQueue {
public:
    explicit SyncCommandQueue(SyncService& sync);

    QCoro::Task<> queue(EntryCommand command) override;
    QCoro::Task<bool> hasQueuedCommands(QString entryId) override;
    QCoro::Task<bool> hasQueuedStop(QString entryId) override;
    void replayNow() override;
    // For a command that must not go out before them and cannot wait in the
    // queue itself (a project switch's stop, which a start follows at once):
    // probes the server when it counts as away, replays, and completes true
    // once none of the entry's commands waits any more. False when they
    // cannot go out now: the server is away, or they wait for a later attempt.
    QCoro::Task<bool> deliverQueued(QString entryId) override;

private:
    QPointer<SyncService> m_sync;
};

} // namespace rododav
