#pragma once

#include "core/database/queue_row.h"
#include "core/database/row_owner.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// One row of pending_screenshots: a capture whose live upload failed.
struct PendingScreenshot : QueueRow {
    std::optional<QString> entryId;
    QByteArray imageBytes;
    QString filename;
    QString metadata; // JSON object text, in the key order the upload needs
    QDateTime capturedAt;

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
