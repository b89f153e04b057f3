#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace rododav {

// A live event from the server: its name and its payload when that is a JSON
// object (an empty object for any other payload).
struct SocketEvent {
    QString event;
    QJsonObject data;

    friend bool operator==(const SocketEvent&, const SocketEvent&) = default;
};

} // namespace rododav

Q_DECLARE_METATYPE(rododav::SocketEvent)
