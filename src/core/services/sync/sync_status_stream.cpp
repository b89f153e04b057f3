/*
 * Builds the views' status stream from the container's sync service and relays each
 * statusPublished value, keeping a copy so views that start watching later can read latest().
 */
#include "core/services/sync/sync_status_stream.h"

#include "core/container/container.h"
#include "core/services/sync/sync_service.h"

namespace rododav {

const Provider<SyncStatusStream> syncStatusProvider { "syncStatusProvider",
    [](Container& container) { return std::make_unique<SyncStatusStream>(container.read(syncServiceProvider)); } };

SyncStatusStream::SyncStatusStream(SyncService& service, QObject* parent) : QObject(parent)
{
    connect(&service, &SyncService::statusPublished, this, [this](const SyncStatus& status) {
        // Stored before the emit, so a slot that reads latest() sees this same status.
        m_latest = status;
        emit published(status);
    });
}

} // namespace rododav
