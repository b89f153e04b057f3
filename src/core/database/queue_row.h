#pragma once

#include "core/database/row_owner.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace rododav {

// The columns every offline queue's row has beside its own: its id, how often
// and when it was tried, when it is due again, its status and who queued it.
struct QueueRow {
    qint64 id = 0;
    qint64 retryCount = 0;
    std::optional<QDateTime> lastAttempt;
    std::optional<QDateTime> nextAttemptAt;
    QString status;
    std::optional<QString> userId;
    std::optional<QString> organizationId;

    std::optional<RowOwner> owner() const { return rowOwnerFromColumns(userId, organizationId); }
    friend bool operator==(const QueueRow&, const QueueRow&) = default;

protected:
    // The text form "Name(id: ..., <own fields>, retryCount: ..., <queued
    // time>, lastAttempt: ..., ...)" and the JSON form with the same fields;
    // the queued time is named by the row (createdAt, capturedAt).
    QString rowText(const char* className, const QStringList& ownFields, const char* queuedAtName, const QDateTime& queuedAt) const;
    QJsonObject rowJson(QJsonObject ownFields, const char* queuedAtName, const QDateTime& queuedAt) const;
};

} // namespace rododav
