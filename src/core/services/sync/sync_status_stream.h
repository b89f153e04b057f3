#pragma once

#include "core/container/provider.h"
#include "core/services/sync/sync_status.h"

#include <QObject>

#include <optional>

namespace rododav {

class SyncService;

// The views' side of the sync service's statuses (syncStatusProvider): every
// publication is passed on as it comes; `latest` is the newest one, for views
// that start watching later.
class SyncStatusStream : public QObject {
    Q_OBJECT

public:
    explicit SyncStatusStream(SyncService& service, QObject* parent = nullptr);

    const std::optional<SyncStatus>& latest() const { return m_latest; }

signals:
    void published(const rododav::SyncStatus& status);

private:
    std::optional<SyncStatus> m_latest;
};

extern const Provider<SyncStatusStream> syncStatusProvider;

} // namespace rododav
