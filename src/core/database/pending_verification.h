#pragma once

#include "core/database/queue_row.h"
#include "core/database/row_owner.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// One row of pending_verifications: an answer to a webcam check, a photo or
// (with zero image bytes) a skip with its reason.
struct PendingVerification : QueueRow {
    QByteArray imageBytes;
    QString filename;
    std::optional<QString> skipReason;
    QDateTime capturedAt;

    QString toString() const;
    QJsonObject toJson() const;
    friend bool operator==(const PendingVerification&, const PendingVerification&) = default;
};

struct PendingVerificationsCompanion {
    std::optional<QDateTime> capturedAt;
    std::optional<QString> filename;
    std::optional<QByteArray> imageBytes;
    std::optional<QString> skipReason;
    std::optional<RowOwner> owner; // who captured or decided it; absent: see AppDatabase::setOwnerSource

    static PendingVerificationsCompanion insert(
        QDateTime capturedAt, QString filename, QByteArray imageBytes, std::optional<QString> skipReason = std::nullopt);
};

} // namespace rododav
