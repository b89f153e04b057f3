#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// One Socket.IO (protocol 5) packet, as carried in an Engine.IO message:
//   <type>[<attachments>-][<namespace>,][<ack id>][<JSON data>]
struct SocketIoPacket {
    enum class Type { Connect = 0, Disconnect = 1, Event = 2, Ack = 3, ConnectError = 4, BinaryEvent = 5, BinaryAck = 6 };

    Type type = Type::Event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;
    int attachments = 0; // binary frames that follow a binary packet
    QJsonValue data = QJsonValue(QJsonValue::Undefined);

    // Nothing for text that is not a well-formed packet of a known type
    // with data of the shape its type allows.
    static std::optional<SocketIoPacket> decode(const QString& text);
    QString encode() const;

    // The data with each attachment placeholder ({"_placeholder": true,
    // "num": n}) replaced by attachment n as base64 text (JSON has no bytes).
    static QJsonValue withAttachments(const QJsonValue& data, const QList<QByteArray>& attachments);
};

} // namespace rododav
