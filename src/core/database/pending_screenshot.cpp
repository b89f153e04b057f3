#include "core/database/pending_screenshot.h"

#include "core/database/row_format.h"

namespace rododav {

using namespace rowformat;

QString PendingScreenshot::toString() const
{
    return joined("PendingScreenshot",
        { "id: " + text(id), "entryId: " + text(entryId), "imageBytes: " + text(imageBytes), "filename: " + filename,
            "metadata: " + metadata, "retryCount: " + text(retryCount), "capturedAt: " + text(capturedAt),
            "lastAttempt: " + text(lastAttempt), "nextAttemptAt: " + text(nextAttemptAt), "status: " + status, "userId: " + text(userId),
            "organizationId: " + text(organizationId) });
}

QJsonObject PendingScreenshot::toJson() const
{
    return { { "id", id }, { "entryId", json(entryId) }, { "imageBytes", json(imageBytes) }, { "filename", filename },
        { "metadata", metadata }, { "retryCount", retryCount }, { "capturedAt", json(capturedAt) }, { "lastAttempt", json(lastAttempt) },
        { "nextAttemptAt", json(nextAttemptAt) }, { "status", status }, { "userId", json(userId) },
        { "organizationId", json(organizationId) } };
}

PendingScreenshotsCompanion PendingScreenshotsCompanion::insert(
    QDateTime capturedAt, QString filename, QByteArray imageBytes, std::optional<QString> entryId, std::optional<QString> metadata)
{
    PendingScreenshotsCompanion record;
    record.capturedAt = std::move(capturedAt);
    record.filename = std::move(filename);
    record.imageBytes = std::move(imageBytes);
    record.entryId = std::move(entryId);
    record.metadata = std::move(metadata);
    return record;
}

} // namespace rododav
