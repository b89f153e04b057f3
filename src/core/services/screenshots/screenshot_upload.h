#pragma once

#include "core/database/row_owner.h"
#include "core/network/multipart_form.h"
#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace rododav {

struct ActivitySnapshot;
struct CapturedScreenshot;

// One screenshot with the activity measured around it: the one shape of a
// picture on its way to the server. The live upload (RododavApi) sends its
// form(); when that fails, the sync service queues it with its
// queuedMetadata() and replays the row with queuedScreenshotForm().
struct ScreenshotUpload {
    QByteArray imageBytes; // JPEG
    QString filename;
    Instant timestamp; // capture time
    std::optional<QString> timeEntryId;
    // Each figure is none when the desktop could not give it; it is then left
    // out of the form (the server records it as unknown).
    std::optional<qint64> activityLevel;
    std::optional<qint64> clickEvents;
    std::optional<qint64> kbEvents;
    std::optional<qint64> moveEvents;
    std::optional<qint64> activeTime; // seconds
    std::optional<qint64> idleTime; // seconds
    std::optional<QString> activeWindow; // none when the desktop never tells the window in front
    std::optional<QString> appName; // absent while application usage is off
    std::optional<QString> url;
    QList<OrderedJsonObject> topApps;
    QList<OrderedJsonObject> topUrls;
    bool isBlurred = false;
    OrderedJsonObject aiPreClassification;
    // Who was signed in when it was taken; never sent. Absent: whoever is
    // signed in when it is queued.
    std::optional<RowOwner> owner;
    // One key from capture to acknowledgement: the live upload sends it and
    // a queued row keeps it for every replay, so an upload whose answer was
    // lost is not stored twice. Empty: the live call makes one, and a
    // replay uses "ss_<row id>_<captured ms>".
    QString idempotencyKey;

    // A finished capture: its picture, time and blur flag; the rest is the caller's.
    static ScreenshotUpload fromCapture(const CapturedScreenshot& capture, std::optional<RowOwner> owner = std::nullopt);
    // The interval's counts, seconds, window and usage lists, all of them
    // (the privacy switches are the caller's).
    ScreenshotUpload& withActivity(const ActivitySnapshot& snapshot);

    // The live upload's form: the image part "screenshot", then "timestamp",
    // "timeEntryId" (with an entry), the activity fields ("appName" and "url"
    // only with one),
    // "topApps" and "topUrls" (when not empty), "isBlurred",
    // "aiPreClassification" and "skipAI" (when the classification says so).
    MultipartForm form() const;
    // The text fields a queued row keeps, in their order: the counts and
    // seconds, window, application and url (with one), isBlurred, timeEntryId
    // (with an entry), topApps and topUrls ("[]" when empty) and
    // aiPreClassification; first of all idempotencyKey, when there is one
    // (it takes the replay form's own field in place). The image and the
    // time are columns of their own.
    OrderedJsonObject queuedMetadata() const;

private:
    // The six figures by their field names, in the order they are sent.
    QList<QPair<QString, std::optional<qint64>>> figures() const;
};

// The replay of a queued screenshot: the image part "screenshot", then
// "timestamp" (local time without zone, milliseconds always written),
// "idempotencyKey", "timeEntryId" (only with an entry id), then every stored
// metadata entry in its order as a text field; an entry named like a field
// before it replaces that field's value in place. The image part stays the image.
MultipartForm queuedScreenshotForm(const QByteArray& imageBytes, const QString& filename, const QDateTime& capturedAt,
    const QString& idempotencyKey, const std::optional<QString>& entryId, const OrderedJsonObject& metadata);

// A time as the replayed uploads write it: local, "yyyy-MM-ddTHH:mm:ss.zzz".
QString localTimestamp(const QDateTime& time);

} // namespace rododav
