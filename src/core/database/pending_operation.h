#pragma once

#include "core/database/queue_row.h"
#include "core/database/row_owner.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// One row of pending_operations: a stop, pause or resume (or heartbeat) that
// waits for the server.
struct PendingOperation : QueueRow {
    QString type;
    QString entryId;
    QString payload;
    QString idempotencyKey;
    QDateTime createdAt;

    QString toString() const;
    QJsonObject toJson() const;
    friend bool operator==(const PendingOperation&, const PendingOperation&) = default;
};

// Insert record: an absent column takes its SQL default (or NULL).
struct PendingOperationsCompanion {
    std::optional<QString> type;
    std::optional<QString> entryId;
    std::optional<QString> payload; // absent: '{}'
    std::optional<QString> idempotencyKey;
    std::optional<RowOwner> owner; // who captured or decided it; absent: see AppDatabase::setOwnerSource

    static PendingOperationsCompanion insert(
        QString type, QString entryId, QString idempotencyKey, std::optional<QString> payload = std::nullopt);
};

} // namespace rododav
