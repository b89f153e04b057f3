#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

namespace rododav {

// A live event from the server: its name and its payload when that is a JSON
// object (an empty object for any other payload).
//
// The fields the app acts on are read here, the same way for every listener.
// The payload comes from outside: the socket service drops an event whose
// payloadProblem() is set, so a listener never meets a field of the wrong
// type, and a reader gives nothing rather than throwing.
struct SocketEvent {
    QString event;
    QJsonObject data;

    // Why the payload cannot be read ("entryId is not text"), or nothing when
    // every field the app reads for this event has its type. The reason names
    // fields and types only, never values.
    std::optional<QString> payloadProblem() const;

    // The entry a "timeEntry:" event names: "entryId", else the embedded
    // "timeEntry"'s "_id", else "_id"; nothing for other events and when the
    // one it takes is not text.
    std::optional<QString> entryId() const;
    // The project a "task:" event names, when it is text.
    std::optional<QString> projectId() const;

    friend bool operator==(const SocketEvent&, const SocketEvent&) = default;
};

} // namespace rododav

Q_DECLARE_METATYPE(rododav::SocketEvent)
