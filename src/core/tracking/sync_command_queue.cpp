#include "core/tracking/sync_command_queue.h"

#include "core/services/sync/sync_service.h"
#include "core/util/fire_and_forget.h"
#include "core/util/next_signal.h"

#include <stdexcept>

namespace rododav {

namespace {
    SyncService& present(const QPointer<SyncService>& sync)
    {
        if (!sync) {
            throw std::logic_error("the sync service is gone");
        }
        return *sync;
    }
} // namespace

SyncCommandQueue::SyncCommandQueue(SyncService& sync) : m_sync(&sync)
{
}

QCoro::Task<> SyncCommandQueue::queue(EntryCommand command)
{
    return present(m_sync).queueCommand(std::move(command));
}

QCoro::Task<bool> SyncCommandQueue::hasQueuedCommands(QString entryId)
{
    return present(m_sync).hasQueuedCommands(std::move(entryId));
}

QCoro::Task<bool> SyncCommandQueue::hasQueuedStop(QString entryId)
{
    return present(m_sync).hasQueuedStop(std::move(entryId));
}

void SyncCommandQueue::replayNow()
{
    if (m_sync) {
        fireAndForget(m_sync->syncAll(), QStringLiteral("SyncService"));
    }
}

QCoro::Task<bool> SyncCommandQueue::deliverQueued(QString entryId)
{
    // This object may go while the rounds run: only the service is used.
    QPointer<SyncService> sync = m_sync;
    // A pass under way may have read its rows before the newest one, so a
    // few rounds: each one a probe, a pass, or the end of the running pass.
    for (int round = 0; round < 4 && sync; ++round) {
        auto asking = sync->hasQueuedCommands(entryId);
        const bool queued = co_await std::move(asking);
        if (!queued) {
            co_return true;
        }
        if (!sync) {
            break;
        }
        if (sync->isSyncing()) {
            auto published = nextSignal(sync.data(), &SyncService::statusPublished);
            co_await std::move(published);
        } else if (sync->connectivity() == ConnectivityStatus::offline) {
            // Back, the probe starts a pass itself.
            auto probe = sync->checkConnectivity();
            co_await std::move(probe);
            if (sync && sync->connectivity() == ConnectivityStatus::offline) {
                co_return false;
            }
        } else {
            auto pass = sync->syncAll();
            co_await std::move(pass);
        }
    }
    if (!sync) {
        co_return false;
    }
    auto asking = sync->hasQueuedCommands(entryId);
    co_return !co_await std::move(asking);
}

} // namespace rododav
