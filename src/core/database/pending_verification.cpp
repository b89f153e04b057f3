#include "core/database/pending_verification.h"

#include "core/database/row_format.h"

namespace rododav {

using namespace rowformat;

QString PendingVerification::toString() const
{
    return joined("PendingVerification",
        { "id: " + text(id), "imageBytes: " + text(imageBytes), "filename: " + filename, "skipReason: " + text(skipReason),
            "retryCount: " + text(retryCount), "capturedAt: " + text(capturedAt), "lastAttempt: " + text(lastAttempt),
            "nextAttemptAt: " + text(nextAttemptAt), "status: " + status, "userId: " + text(userId),
            "organizationId: " + text(organizationId) });
}

QJsonObject PendingVerification::toJson() const
{
    return { { "id", id }, { "imageBytes", json(imageBytes) }, { "filename", filename }, { "skipReason", json(skipReason) },
        { "retryCount", retryCount }, { "capturedAt", json(capturedAt) }, { "lastAttempt", json(lastAttempt) },
        { "nextAttemptAt", json(nextAttemptAt) }, { "status", status }, { "userId", json(userId) },
        { "organizationId", json(organizationId) } };
}

PendingVerificationsCompanion PendingVerificationsCompanion::insert(
    QDateTime capturedAt, QString filename, QByteArray imageBytes, std::optional<QString> skipReason)
{
    PendingVerificationsCompanion record;
    record.capturedAt = std::move(capturedAt);
    record.filename = std::move(filename);
    record.imageBytes = std::move(imageBytes);
    record.skipReason = std::move(skipReason);
    return record;
}

} // namespace rododav
