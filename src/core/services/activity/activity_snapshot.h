#pragma once

#include "core/util/ordered_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// The window in front as the activity service last saw it.
struct ActiveWindowInfo {
    QString title = QStringLiteral("Unknown");
    QString appName = QStringLiteral("Unknown");
    std::optional<QString> url;
    std::optional<QString> host;
    std::optional<qint64> processId;
    friend bool operator==(const ActiveWindowInfo&, const ActiveWindowInfo&) = default;
};

// Foreground time of one application in an interval, in seconds.
struct AppUsage {
    QString name;
    int duration = 0;
    OrderedJsonObject toJson() const { return { { QStringLiteral("name"), name }, { QStringLiteral("duration"), duration } }; }
    friend bool operator==(const AppUsage&, const AppUsage&) = default;
};

// Foreground time of one browser host in an interval, in seconds.
struct UrlUsage {
    QString domain;
    int duration = 0;
    OrderedJsonObject toJson() const { return { { QStringLiteral("domain"), domain }, { QStringLiteral("duration"), duration } }; }
    friend bool operator==(const UrlUsage&, const UrlUsage&) = default;
};

// One interval's activity, taken by each screenshot. A figure the desktop
// cannot give is none: the level and the seconds without an idle time, the
// counts without input readings; `windowKnown` is false when the desktop
// never tells which window is in front.
struct ActivitySnapshot {
    std::optional<int> activityLevel;
    std::optional<int> clickEvents;
    std::optional<int> keyboardEvents;
    std::optional<int> moveEvents;
    std::optional<int> activeSeconds;
    std::optional<int> idleSeconds;
    ActiveWindowInfo window;
    bool windowKnown = true;
    QList<AppUsage> topApps; // longest first
    QList<UrlUsage> topUrls; // longest first
    friend bool operator==(const ActivitySnapshot&, const ActivitySnapshot&) = default;
};

} // namespace rododav
