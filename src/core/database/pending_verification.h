#pragma once

#include "core/database/row_owner.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// One row of pending_verifications: an answer to a webcam check, a photo or
// (with zero image bytes) a skip with its reason.
struct PendingVerification {
    qint64 id = 0;
    QByteArray imageBytes;
    QString filename;
    std::optional<QString> skipReason;
    qint64 retryCount = 0;
    QDateTime capturedAt;
    std::optional<QDateTime> lastAttempt;
    std::optional<QDateTime> nextAttemptAt;
    QString status;
    std::optional<QString> userId;
    std::optional<QString> organizationId;

    std::optional<RowOwner> owner() const { return rowOwnerFromColumns(userId, organizationId); }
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
