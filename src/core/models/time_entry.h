#pragma once

#include "core/models/denormalized_project.h"
#include "core/models/pause_entry.h"
#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// One span of tracked time as the server sends it. Immutable: a changed entry
// is always a new record parsed from the server's answer.
class TimeEntry {
public:
    // Every field with the value a missing JSON key gives.
    struct Fields {
        QString id;
        QString userId;
        QString organizationId;
        std::optional<QString> projectId;
        std::optional<QString> taskId;
        std::optional<DenormalizedProject> denormalizedProject;
        Instant startTime;
        std::optional<Instant> endTime;
        qint64 duration = 0; // seconds
        qint64 timezoneOffset = 0; // minutes east of UTC
        std::optional<QString> timezone;
        std::optional<QString> description;
        bool isManual = false;
        QString status = QStringLiteral("active");
        std::optional<Instant> pausedAt;
        qint64 totalPausedTime = 0;
        qint64 durationAtPause = 0;
        QList<PauseEntry> pauseHistory;
        QString source = QStringLiteral("desktop");
        std::optional<Instant> lastHeartbeatAt;
        std::optional<Instant> createdAt;
        std::optional<Instant> updatedAt;

        bool operator==(const Fields&) const = default;
    };

    explicit TimeEntry(Fields fields) : m(std::move(fields)) { }

    // Throws JsonTypeError when `_id` or `startTime` is missing or a value has
    // the wrong JSON type.
    static TimeEntry fromJson(const QJsonObject& json);
    // Every field under its JSON key, in declaration order, nulls included.
    OrderedJsonObject toJson() const;
    QString toString() const;

    // The id of a reference the server sends either as a bare id or as an
    // embedded object with `_id`; anything else gives "".
    static QString _extractId(const QJsonValue& value);

    const QString& id() const { return m.id; }
    const QString& userId() const { return m.userId; }
    const QString& organizationId() const { return m.organizationId; }
    const std::optional<QString>& projectId() const { return m.projectId; }
    const std::optional<QString>& taskId() const { return m.taskId; }
    const std::optional<DenormalizedProject>& denormalizedProject() const { return m.denormalizedProject; }
    const Instant& startTime() const { return m.startTime; }
    const std::optional<Instant>& endTime() const { return m.endTime; }
    qint64 duration() const { return m.duration; }
    qint64 timezoneOffset() const { return m.timezoneOffset; }
    const std::optional<QString>& timezone() const { return m.timezone; }
    const std::optional<QString>& description() const { return m.description; }
    bool isManual() const { return m.isManual; }
    const QString& status() const { return m.status; }
    const std::optional<Instant>& pausedAt() const { return m.pausedAt; }
    qint64 totalPausedTime() const { return m.totalPausedTime; }
    qint64 durationAtPause() const { return m.durationAtPause; }
    const QList<PauseEntry>& pauseHistory() const { return m.pauseHistory; }
    const QString& source() const { return m.source; }
    const std::optional<Instant>& lastHeartbeatAt() const { return m.lastHeartbeatAt; }
    const std::optional<Instant>& createdAt() const { return m.createdAt; }
    const std::optional<Instant>& updatedAt() const { return m.updatedAt; }

    friend bool operator==(const TimeEntry& a, const TimeEntry& b) { return a.m == b.m; }

private:
    Fields m;
};

size_t qHash(const TimeEntry& entry, size_t seed = 0);

} // namespace rododav
