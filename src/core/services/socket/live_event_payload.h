#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// The fields of a live event's payload that the app acts on, read the same
// way by every handler. The server's payload comes from outside: a field of
// the wrong type makes the event unusable, never an exception in a handler.
namespace live_event {
    // Why the payload of `event` cannot be read ("entryId is not text"), or
    // nothing when every field the app reads for it has its type. The reason
    // names fields and types only, never values.
    std::optional<QString> payloadProblem(const QString& event, const QJsonObject& data);

    // The entry a time-entry event names: "entryId", else the embedded
    // "timeEntry"'s "_id", else "_id"; nothing when the one it takes is not text.
    std::optional<QString> entryId(const QJsonObject& data);
    // The project a task event names, when it is text.
    std::optional<QString> projectId(const QJsonObject& data);
} // namespace live_event

} // namespace rododav
