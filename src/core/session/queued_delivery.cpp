#include "core/session/queued_delivery.h"

#include "core/services/sync/sync_service.h"
#include "core/util/next_signal.h"

namespace rododav {

QCoro::Task<bool> deliverQueuedCommands(QPointer<SyncService> sync, QString entryId)
{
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
