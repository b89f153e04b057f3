/*
 * Converts one tracked span of time between the server's JSON and the immutable TimeEntry, and
 * gives it log text and a hash. fromJson reads each key into a Fields value, builds the embedded
 * project and each pause through their own fromJson, and only then constructs the entry. toJson
 * and toString walk the fields in the same order and leave the nested records to
 * DenormalizedProject and PauseEntry. qHash mixes in all twenty-two fields, so entries that are
 * equal under operator== hash alike.
 */
#include "core/models/time_entry.h"

#include "core/models/record_format.h"
#include "core/util/json_fields.h"

#include <QJsonArray>

namespace rododav {

QString TimeEntry::_extractId(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    // An embedded object gives its `_id`, or an empty string when that key is missing.
    if (value.isObject()) {
        return json::stringOr(value.toObject(), QStringLiteral("_id"), QString());
    }
    // Null, numbers, arrays and a missing key, which QJsonObject::value returns as undefined, all
    // end here with an empty string.
    return QString();
}

TimeEntry TimeEntry::fromJson(const QJsonObject& json)
{
    Fields f;
    // Only `_id` and `startTime` throw when missing; the user and organisation ids never do,
    // because _extractId turns any unusable value into an empty string.
    f.id = json::requireString(json, QStringLiteral("_id"));
    f.userId = _extractId(json.value(QStringLiteral("userId")));
    f.organizationId = _extractId(json.value(QStringLiteral("organizationId")));
    f.projectId = json::optionalString(json, QStringLiteral("projectId"));
    f.taskId = json::optionalString(json, QStringLiteral("taskId"));
    // The embedded project is built only when optionalObject returns a `_project` object;
    // otherwise denormalizedProject stays absent.
    if (const auto project = json::optionalObject(json, QStringLiteral("_project"))) {
        f.denormalizedProject = DenormalizedProject::fromJson(*project);
    }
    f.startTime = json::requireInstant(json, QStringLiteral("startTime"));
    f.endTime = json::optionalInstant(json, QStringLiteral("endTime"));
    f.duration = json::integerOr(json, QStringLiteral("duration"));
    f.timezoneOffset = json::integerOr(json, QStringLiteral("timezoneOffset"));
    f.timezone = json::optionalString(json, QStringLiteral("timezone"));
    f.description = json::optionalString(json, QStringLiteral("description"));
    f.isManual = json::boolOr(json, QStringLiteral("isManual"));
    f.status = json::stringOr(json, QStringLiteral("status"), QStringLiteral("active"));
    f.pausedAt = json::optionalInstant(json, QStringLiteral("pausedAt"));
    f.totalPausedTime = json::integerOr(json, QStringLiteral("totalPausedTime"));
    f.durationAtPause = json::integerOr(json, QStringLiteral("durationAtPause"));
    // A missing pauseHistory leaves the list empty. Each element must be an object, so a single
    // bad element throws through requireObject and fails the whole entry.
    if (const auto pauses = json::optionalArray(json, QStringLiteral("pauseHistory"))) {
        f.pauseHistory.reserve(pauses->size());
        for (const QJsonValue& pause : *pauses) {
            f.pauseHistory.append(PauseEntry::fromJson(json::requireObject(pause, QStringLiteral("pauseHistory element"))));
        }
    }
    // A missing source falls back to "desktop", just as a missing status falls back to "active";
    // both match the Fields defaults.
    f.source = json::stringOr(json, QStringLiteral("source"), QStringLiteral("desktop"));
    f.lastHeartbeatAt = json::optionalInstant(json, QStringLiteral("lastHeartbeatAt"));
    f.createdAt = json::optionalInstant(json, QStringLiteral("createdAt"));
    f.updatedAt = json::optionalInstant(json, QStringLiteral("updatedAt"));
    return TimeEntry(std::move(f));
}

OrderedJsonObject TimeEntry::toJson() const
{
    // Keys are inserted one at a time, so the output keeps declaration order.
    OrderedJsonObject json;
    json.insert(QStringLiteral("_id"), m.id);
    json.insert(QStringLiteral("userId"), m.userId);
    json.insert(QStringLiteral("organizationId"), m.organizationId);
    json.insert(QStringLiteral("projectId"), json::fromOptional(m.projectId));
    json.insert(QStringLiteral("taskId"), json::fromOptional(m.taskId));
    // `_project` is always written, either as the nested object or as an explicit null, so readers
    // never find the key missing.
    if (m.denormalizedProject) {
        json.insert(QStringLiteral("_project"), m.denormalizedProject->toJson());
    } else {
        json.insert(QStringLiteral("_project"), QJsonValue(QJsonValue::Null));
    }
    // startTime is required, so it is written directly rather than through fromOptional.
    json.insert(QStringLiteral("startTime"), m.startTime.toIso8601());
    json.insert(QStringLiteral("endTime"), json::fromOptional(m.endTime));
    json.insert(QStringLiteral("duration"), QJsonValue(m.duration));
    json.insert(QStringLiteral("timezoneOffset"), QJsonValue(m.timezoneOffset));
    json.insert(QStringLiteral("timezone"), json::fromOptional(m.timezone));
    json.insert(QStringLiteral("description"), json::fromOptional(m.description));
    json.insert(QStringLiteral("isManual"), m.isManual);
    json.insert(QStringLiteral("status"), m.status);
    json.insert(QStringLiteral("pausedAt"), json::fromOptional(m.pausedAt));
    json.insert(QStringLiteral("totalPausedTime"), QJsonValue(m.totalPausedTime));
    json.insert(QStringLiteral("durationAtPause"), QJsonValue(m.durationAtPause));
    // The pauses are converted one at a time and written as an array, which is empty when the
    // entry has none.
    QList<OrderedJsonObject> pauses;
    pauses.reserve(m.pauseHistory.size());
    for (const PauseEntry& pause : m.pauseHistory) {
        pauses.append(pause.toJson());
    }
    json.insert(QStringLiteral("pauseHistory"), pauses);
    json.insert(QStringLiteral("source"), m.source);
    json.insert(QStringLiteral("lastHeartbeatAt"), json::fromOptional(m.lastHeartbeatAt));
    json.insert(QStringLiteral("createdAt"), json::fromOptional(m.createdAt));
    json.insert(QStringLiteral("updatedAt"), json::fromOptional(m.updatedAt));
    return json;
}

QString TimeEntry::toString() const
{
    using record::text;
    // Each pause's own log text is collected first and joined inside brackets below; for example,
    // two pauses give "pauseHistory: [PauseEntry(...), PauseEntry(...)]".
    QStringList pauses;
    for (const PauseEntry& pause : m.pauseHistory) {
        pauses.append(pause.toString());
    }
    return record::describe("TimeEntry",
        {
            QStringLiteral("id: ") + text(m.id),
            QStringLiteral("userId: ") + text(m.userId),
            QStringLiteral("organizationId: ") + text(m.organizationId),
            QStringLiteral("projectId: ") + text(m.projectId),
            QStringLiteral("taskId: ") + text(m.taskId),
            QStringLiteral("denormalizedProject: ") + (m.denormalizedProject ? m.denormalizedProject->toString() : QStringLiteral("null")),
            QStringLiteral("startTime: ") + text(m.startTime),
            QStringLiteral("endTime: ") + text(m.endTime),
            QStringLiteral("duration: ") + text(m.duration),
            QStringLiteral("timezoneOffset: ") + text(m.timezoneOffset),
            QStringLiteral("timezone: ") + text(m.timezone),
            QStringLiteral("description: ") + text(m.description),
            QStringLiteral("isManual: ") + text(m.isManual),
            QStringLiteral("status: ") + text(m.status),
            QStringLiteral("pausedAt: ") + text(m.pausedAt),
            QStringLiteral("totalPausedTime: ") + text(m.totalPausedTime),
            QStringLiteral("durationAtPause: ") + text(m.durationAtPause),
            QStringLiteral("pauseHistory: [") + pauses.join(QStringLiteral(", ")) + QLatin1Char(']'),
            QStringLiteral("source: ") + text(m.source),
            QStringLiteral("lastHeartbeatAt: ") + text(m.lastHeartbeatAt),
            QStringLiteral("createdAt: ") + text(m.createdAt),
            QStringLiteral("updatedAt: ") + text(m.updatedAt),
        });
}

size_t qHash(const TimeEntry& entry, size_t seed)
{
    using record::hashOptional;
    // Every one of the twenty-two fields is mixed in after the type name, in declaration order.
    // Optional fields use hashOptional, the embedded project included, and it in turn hashes
    // through DenormalizedProject's qHash.
    size_t hash = qHash(QLatin1String("TimeEntry"), seed);
    hash = qHashMulti(hash, entry.id(), entry.userId(), entry.organizationId());
    hash = hashOptional(entry.projectId(), hash);
    hash = hashOptional(entry.taskId(), hash);
    hash = hashOptional(entry.denormalizedProject(), hash);
    hash = qHashMulti(hash, entry.startTime());
    hash = hashOptional(entry.endTime(), hash);
    hash = qHashMulti(hash, entry.duration(), entry.timezoneOffset());
    hash = hashOptional(entry.timezone(), hash);
    hash = hashOptional(entry.description(), hash);
    hash = qHashMulti(hash, entry.isManual(), entry.status());
    hash = hashOptional(entry.pausedAt(), hash);
    hash = qHashMulti(hash, entry.totalPausedTime(), entry.durationAtPause());
    hash = qHashRange(entry.pauseHistory().begin(), entry.pauseHistory().end(), hash); // order-sensitive
    hash = qHashMulti(hash, entry.source());
    hash = hashOptional(entry.lastHeartbeatAt(), hash);
    hash = hashOptional(entry.createdAt(), hash);
    return hashOptional(entry.updatedAt(), hash);
}

} // namespace rododav
