/*
 * Gives a pending verification its text and JSON forms in the shared queue-row layout and builds
 * its insert record. An image or a skip reason can be absent or empty.
 */
#include "core/database/pending_verification.h"

#include "core/database/row_format.h"

namespace rododav {

using namespace rowformat;

QString PendingVerification::toString() const
{
    // skipReason is optional, so it goes through text() like the image bytes.
    return rowText("PendingVerification", { "imageBytes: " + text(imageBytes), "filename: " + filename, "skipReason: " + text(skipReason) },
        "capturedAt", capturedAt);
}

QJsonObject PendingVerification::toJson() const
{
    return rowJson(
        { { "imageBytes", json(imageBytes) }, { "filename", filename }, { "skipReason", json(skipReason) } }, "capturedAt", capturedAt);
}

PendingVerificationsCompanion PendingVerificationsCompanion::insert(
    QDateTime capturedAt, QString filename, QByteArray imageBytes, std::optional<QString> skipReason)
{
    // Fields are listed in declaration order, as designated initializers require.
    return { .capturedAt = std::move(capturedAt),
        .filename = std::move(filename),
        .imageBytes = std::move(imageBytes),
        .skipReason = std::move(skipReason),
        .owner = std::nullopt };
}

} // namespace rododav
