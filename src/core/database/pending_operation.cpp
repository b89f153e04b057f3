#include "core/database/pending_operation.h"

#include "core/database/row_format.h"

namespace rododav {

using namespace rowformat;

QString PendingOperation::toString() const
{
    return joined("PendingOperation",
        { "id: " + text(id), "type: " + type, "entryId: " + entryId, "payload: " + payload, "idempotencyKey: " + idempotencyKey,
            "retryCount: " + text(retryCount), "createdAt: " + text(createdAt), "lastAttempt: " + text(lastAttempt),
            "nextAttemptAt: " + text(nextAttemptAt), "status: " + status, "userId: " + text(userId),
            "organizationId: " + text(organizationId) });
}

QJsonObject PendingOperation::toJson() const
{
    return { { "id", id }, { "type", type }, { "entryId", entryId }, { "payload", payload }, { "idempotencyKey", idempotencyKey },
        { "retryCount", retryCount }, { "createdAt", json(createdAt) }, { "lastAttempt", json(lastAttempt) },
        { "nextAttemptAt", json(nextAttemptAt) }, { "status", status }, { "userId", json(userId) },
        { "organizationId", json(organizationId) } };
}

PendingOperationsCompanion PendingOperationsCompanion::insert(
    QString type, QString entryId, QString idempotencyKey, std::optional<QString> payload)
{
    PendingOperationsCompanion record;
    record.type = std::move(type);
    record.entryId = std::move(entryId);
    record.idempotencyKey = std::move(idempotencyKey);
    record.payload = std::move(payload);
    return record;
}

} // namespace rododav
