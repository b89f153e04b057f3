#pragma once

#include <QString>

#include <optional>

namespace rododav {

// One Engine.IO (protocol 4) packet of a WebSocket text frame: a one-digit
// type followed by its data. Binary frames carry message data as they are
// and need no parsing.
struct EngineIoPacket {
    enum class Type { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

    Type type = Type::Noop;
    QString data;

    // Nothing for an empty frame or an unknown type.
    static std::optional<EngineIoPacket> parse(const QString& frame);
    QString encode() const;
};

// The handshake data of the open packet that the connection needs.
struct EngineIoHandshake {
    QString sid;
    int pingIntervalMs = 0;
    int pingTimeoutMs = 0;

    // Nothing unless the data is an object with a text "sid" and both
    // intervals as non-negative whole numbers.
    static std::optional<EngineIoHandshake> parse(const QString& data);
};

} // namespace rododav
