/*
 * Builds the text and JSON forms shared by every queue row. Each row type passes its own fields
 * and the name of its queued time, and these helpers wrap them with the id, retry count, attempt
 * times, status and owner columns.
 */
#include "core/database/queue_row.h"

#include "core/database/row_format.h"

namespace rododav {

using namespace rowformat;

QString QueueRow::rowText(const char* className, const QStringList& ownFields, const char* queuedAtName, const QDateTime& queuedAt) const
{
    // Field order is fixed: id, then the row's own fields, then retryCount and the queued time.
    return joined(className,
        QStringList { "id: " + text(id) } + ownFields
            + QStringList { "retryCount: " + text(retryCount), QLatin1String(queuedAtName) + ": " + text(queuedAt),
                "lastAttempt: " + text(lastAttempt), "nextAttemptAt: " + text(nextAttemptAt), "status: " + status,
                "userId: " + text(userId), "organizationId: " + text(organizationId) });
}

QJsonObject QueueRow::rowJson(QJsonObject ownFields, const char* queuedAtName, const QDateTime& queuedAt) const
{
    // QJsonObject keeps keys sorted and insert replaces an existing key, so a row field named like
    // a common one is overwritten here.
    ownFields.insert(QStringLiteral("id"), id);
    ownFields.insert(QStringLiteral("retryCount"), retryCount);
    ownFields.insert(QLatin1String(queuedAtName), json(queuedAt));
    ownFields.insert(QStringLiteral("lastAttempt"), json(lastAttempt));
    ownFields.insert(QStringLiteral("nextAttemptAt"), json(nextAttemptAt));
    ownFields.insert(QStringLiteral("status"), status);
    ownFields.insert(QStringLiteral("userId"), json(userId));
    ownFields.insert(QStringLiteral("organizationId"), json(organizationId));
    return ownFields;
}

} // namespace rododav
