#pragma once

#include "core/database/row_owner.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// One row of pending_screenshots: a capture whose live upload failed.
struct PendingScreenshot {
    qint64 id = 0;
    std::optional<QString> entryId;
    QByteArray imageBytes;
    QString filename;
    QString metadata; // JSON object text, in the key order the upload needs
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
    friend bool operator==(const PendingScreenshot&, const PendingScreenshot&) = default;
};

struct PendingScreenshotsCompanion {
    std::optional<QDateTime> capturedAt;
    std::optional<QString> filename;
    std::optional<QByteArray> imageBytes;
    std::optional<QString> entryId;
    std::optional<QString> metadata; // absent: '{}'
    std::optional<RowOwner> owner; // who captured or decided it; absent: see AppDatabase::setOwnerSource

    static PendingScreenshotsCompanion insert(QDateTime capturedAt, QString filename, QByteArray imageBytes,
        std::optional<QString> entryId = std::nullopt, std::optional<QString> metadata = std::nullopt);
};

} // namespace rododav
