/*
 * Parses and writes Engine.IO text frames and the open packet's JSON handshake. Each parse returns
 * nothing, never a partial value, when the input does not fit.
 */
#include "core/network/socketio/engine_io_packet.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace rododav {

std::optional<EngineIoPacket> EngineIoPacket::parse(const QString& frame)
{
    if (frame.isEmpty()) {
        return std::nullopt;
    }
    const QChar first = frame.at(0);
    // Only the first character is read as the type: "4hello" is Message with data "hello", while
    // "7x" or "x4" gives nothing.
    if (first < QLatin1Char('0') || first > QLatin1Char('6')) {
        return std::nullopt;
    }
    // The enum values match the digits 0 to 6, so subtracting '0' gives the type directly.
    return EngineIoPacket { Type(first.unicode() - '0'), frame.mid(1) };
}

QString EngineIoPacket::encode() const
{
    // Inverse of parse: the type's digit followed by the data unchanged.
    return QString::number(int(type)) + data;
}

namespace {
    std::optional<int> interval(const QJsonObject& object, const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        // JSON numbers are doubles here, so a number given as a string is rejected.
        if (!value.isDouble()) {
            return std::nullopt;
        }
        const double number = value.toDouble();
        // 25000 passes, while 2.5, -1 and anything above the int maximum are rejected, which keeps
        // the int cast in range.
        if (number < 0 || number > std::numeric_limits<int>::max() || std::trunc(number) != number) {
            return std::nullopt;
        }
        return int(number);
    }
} // namespace

std::optional<EngineIoHandshake> EngineIoHandshake::parse(const QString& data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    // A syntax error and a valid document that is not an object both give nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue sid = object.value(QLatin1String("sid"));
    const auto pingInterval = interval(object, "pingInterval");
    const auto pingTimeout = interval(object, "pingTimeout");
    // Members other than these three are ignored.
    if (!sid.isString() || !pingInterval || !pingTimeout) {
        return std::nullopt;
    }
    return EngineIoHandshake { sid.toString(), *pingInterval, *pingTimeout };
}

} // namespace rododav
