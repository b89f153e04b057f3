#pragma once

#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// One screenshot with the activity measured around it, as RododavApi
// uploads it to "/screenshots".
struct ScreenshotUpload {
    QByteArray imageBytes; // JPEG
    QString filename;
    Instant timestamp; // capture time
    std::optional<QString> timeEntryId;
    qint64 activityLevel = 0;
    qint64 clickEvents = 0;
    qint64 kbEvents = 0;
    qint64 moveEvents = 0;
    qint64 activeTime = 0; // seconds
    qint64 idleTime = 0; // seconds
    QString activeWindow;
    std::optional<QString> appName; // absent while application usage is off
    std::optional<QString> url;
    QList<OrderedJsonObject> topApps;
    QList<OrderedJsonObject> topUrls;
    bool isBlurred = false;
    OrderedJsonObject aiPreClassification;
};

} // namespace rododav
