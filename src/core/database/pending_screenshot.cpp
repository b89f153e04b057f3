/*
 * Gives a pending screenshot its text and JSON forms in the shared queue-row layout and builds its
 * insert record. The optional entry id and the image bytes go through the rowformat text and json
 * overloads, while filename and metadata are used as they are.
 */
#include "core/database/pending_screenshot.h"

#include "core/database/row_format.h"

namespace rododav {

using namespace rowformat;

QString PendingScreenshot::toString() const
{
    // The queued time is named capturedAt here, and rowText places it right after retryCount among
    // the common fields.
    return rowText("PendingScreenshot",
        { "entryId: " + text(entryId), "imageBytes: " + text(imageBytes), "filename: " + filename, "metadata: " + metadata }, "capturedAt",
        capturedAt);
}

QJsonObject PendingScreenshot::toJson() const
{
    return rowJson({ { "entryId", json(entryId) }, { "imageBytes", json(imageBytes) }, { "filename", filename }, { "metadata", metadata } },
        "capturedAt", capturedAt);
}

PendingScreenshotsCompanion PendingScreenshotsCompanion::insert(
    QDateTime capturedAt, QString filename, QByteArray imageBytes, std::optional<QString> entryId, std::optional<QString> metadata)
{
    // An omitted entryId or metadata stays unset in the record rather than becoming an empty
    // string.
    return { .capturedAt = std::move(capturedAt),
        .filename = std::move(filename),
        .imageBytes = std::move(imageBytes),
        .entryId = std::move(entryId),
        .metadata = std::move(metadata),
        .owner = std::nullopt };
}

} // namespace rododav
