#include "core/services/screenshots/screenshot_upload.h"

#include "core/services/activity/activity_snapshot.h"
#include "core/services/screenshots/captured_screenshot.h"

#include <QJsonValue>
#include <QPair>

namespace rododav {

namespace {

    using Fields = QList<QPair<QString, QString>>;

    // Every screenshot form: the picture first, then its text fields in order.
    MultipartForm screenshotForm(const QByteArray& imageBytes, const QString& filename, const Fields& fields)
    {
        MultipartForm form;
        form.addFile(QStringLiteral("screenshot"), filename, "image/jpeg", imageBytes);
        for (const auto& [name, value] : fields) {
            form.addField(name, value);
        }
        return form;
    }

    void setField(Fields& fields, const QString& name, const QString& value)
    {
        for (auto& field : fields) {
            if (field.first == name) {
                field.second = value;
                return;
            }
        }
        fields.append({ name, value });
    }

    QString boolText(bool value)
    {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    }

    QList<OrderedJsonObject> usageObjects(const auto& usages)
    {
        QList<OrderedJsonObject> objects;
        for (const auto& usage : usages) {
            objects.append(usage.toJson());
        }
        return objects;
    }

} // namespace

ScreenshotUpload ScreenshotUpload::fromCapture(const CapturedScreenshot& capture, std::optional<RowOwner> owner)
{
    ScreenshotUpload upload;
    upload.imageBytes = capture.bytes;
    upload.filename = capture.filename;
    upload.timestamp = Instant::fromDateTime(capture.capturedAt);
    upload.isBlurred = capture.isBlurred;
    upload.owner = std::move(owner);
    return upload;
}

ScreenshotUpload& ScreenshotUpload::withActivity(const ActivitySnapshot& snapshot)
{
    activityLevel = snapshot.activityLevel;
    clickEvents = snapshot.clickEvents;
    kbEvents = snapshot.keyboardEvents;
    moveEvents = snapshot.moveEvents;
    activeTime = snapshot.activeSeconds;
    idleTime = snapshot.idleSeconds;
    if (snapshot.windowKnown) {
        activeWindow = snapshot.window.title;
        appName = snapshot.window.appName;
    } else {
        activeWindow.reset();
        appName.reset();
    }
    url = snapshot.window.url;
    topApps = usageObjects(snapshot.topApps);
    topUrls = usageObjects(snapshot.topUrls);
    return *this;
}

QList<QPair<QString, std::optional<qint64>>> ScreenshotUpload::figures() const
{
    return { { QStringLiteral("activityLevel"), activityLevel }, { QStringLiteral("clickEvents"), clickEvents },
        { QStringLiteral("kbEvents"), kbEvents }, { QStringLiteral("moveEvents"), moveEvents },
        { QStringLiteral("activeTime"), activeTime }, { QStringLiteral("idleTime"), idleTime } };
}

MultipartForm ScreenshotUpload::form() const
{
    Fields fields { { QStringLiteral("timestamp"), timestamp.toIso8601() } };
    if (timeEntryId) {
        fields.append({ QStringLiteral("timeEntryId"), *timeEntryId });
    }
    for (const auto& [name, value] : figures()) {
        if (value) {
            fields.append({ name, QString::number(*value) });
        }
    }
    if (activeWindow) {
        fields.append({ QStringLiteral("activeWindow"), *activeWindow });
    }
    if (appName) {
        fields.append({ QStringLiteral("appName"), *appName });
    }
    if (url) {
        fields.append({ QStringLiteral("url"), *url });
    }
    if (!topApps.isEmpty()) {
        fields.append({ QStringLiteral("topApps"), QString::fromUtf8(toJsonArrayText(topApps)) });
    }
    if (!topUrls.isEmpty()) {
        fields.append({ QStringLiteral("topUrls"), QString::fromUtf8(toJsonArrayText(topUrls)) });
    }
    fields.append({ QStringLiteral("isBlurred"), boolText(isBlurred) });
    fields.append({ QStringLiteral("aiPreClassification"), QString::fromUtf8(aiPreClassification.toJson()) });
    if (aiPreClassification.value(QStringLiteral("skipAI")) == QJsonValue(true)) {
        fields.append({ QStringLiteral("skipAI"), QStringLiteral("true") });
    }
    return screenshotForm(imageBytes, filename, fields);
}

OrderedJsonObject ScreenshotUpload::queuedMetadata() const
{
    OrderedJsonObject metadata;
    if (!idempotencyKey.isEmpty()) {
        metadata.insert(QStringLiteral("idempotencyKey"), idempotencyKey);
    }
    for (const auto& [name, value] : figures()) {
        if (value) {
            metadata.insert(name, QString::number(*value));
        }
    }
    if (activeWindow) {
        metadata.insert(QStringLiteral("activeWindow"), *activeWindow);
    }
    if (appName) {
        metadata.insert(QStringLiteral("appName"), *appName);
    }
    if (url) {
        metadata.insert(QStringLiteral("url"), *url);
    }
    metadata.insert(QStringLiteral("isBlurred"), boolText(isBlurred));
    if (timeEntryId) {
        metadata.insert(QStringLiteral("timeEntryId"), *timeEntryId);
    }
    metadata.insert(QStringLiteral("topApps"), QString::fromUtf8(toJsonArrayText(topApps)))
        .insert(QStringLiteral("topUrls"), QString::fromUtf8(toJsonArrayText(topUrls)))
        .insert(QStringLiteral("aiPreClassification"), QString::fromUtf8(aiPreClassification.toJson()));
    return metadata;
}

MultipartForm queuedScreenshotForm(const QByteArray& imageBytes, const QString& filename, const QDateTime& capturedAt,
    const QString& idempotencyKey, const std::optional<QString>& entryId, const OrderedJsonObject& metadata)
{
    Fields fields { { QStringLiteral("timestamp"), localTimestamp(capturedAt) }, { QStringLiteral("idempotencyKey"), idempotencyKey } };
    if (entryId) {
        fields.append({ QStringLiteral("timeEntryId"), *entryId });
    }
    for (const auto& [name, jsonText] : metadata.entries()) {
        if (name == QLatin1String("screenshot")) {
            continue; // the image part stays the image
        }
        // Strings as they are, anything else as its JSON text.
        const QJsonValue value = metadata.value(name);
        setField(fields, name, value.isString() ? value.toString() : QString::fromUtf8(jsonText));
    }
    return screenshotForm(imageBytes, filename, fields);
}

QString localTimestamp(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace rododav
