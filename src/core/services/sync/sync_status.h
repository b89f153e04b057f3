#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace rododav {

// What the sync service publishes, one value per publication.
struct SyncStatus {
    // The server answers and the back-online replay of queued commands is done.
    bool isOnline = true;
    // Rows with status "pending" in the three queues (waiting for their back-off included).
    qint64 pendingCount = 0;
    // A user-facing text about data that will not be delivered; absent in ordinary statuses.
    std::optional<QString> message;
    // Why rows wait although the server answers, in plain words, for as long
    // as they do (an answer the app cannot read); absent otherwise.
    std::optional<QString> held;

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

enum class ConnectivityStatus { online, offline };

// "ConnectivityStatus.online"
QString toString(ConnectivityStatus status);

} // namespace rododav

Q_DECLARE_METATYPE(rododav::SyncStatus)
