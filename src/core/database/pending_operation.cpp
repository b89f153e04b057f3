/*
 * Gives a queued operation its text and JSON forms through the shared queue-row helpers, and
 * builds its insert record from the required values.
 */
#include "core/database/pending_operation.h"

#include "core/database/row_format.h"

namespace rododav {

using namespace rowformat;

QString PendingOperation::toString() const
{
    return rowText("PendingOperation",
        { "type: " + type, "entryId: " + entryId, "payload: " + payload, "idempotencyKey: " + idempotencyKey }, "createdAt", createdAt);
}

QJsonObject PendingOperation::toJson() const
{
    return rowJson(
        { { "type", type }, { "entryId", entryId }, { "payload", payload }, { "idempotencyKey", idempotencyKey } }, "createdAt", createdAt);
}

PendingOperationsCompanion PendingOperationsCompanion::insert(
    QString type, QString entryId, QString idempotencyKey, std::optional<QString> payload)
{
    // Designated initializers must follow declaration order, so payload comes before
    // idempotencyKey even though the parameters arrive in another order.
    return { .type = std::move(type),
        .entryId = std::move(entryId),
        .payload = std::move(payload),
        .idempotencyKey = std::move(idempotencyKey),
        .owner = std::nullopt };
}

} // namespace rododav
