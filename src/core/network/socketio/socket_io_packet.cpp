/*
 * Converts Socket.IO text packets to and from SocketIoPacket and fills in binary attachments.
 * decode reads the fields strictly left to right: the type digit, then the attachment count and
 * dash for binary types, then the namespace up to the comma, then the ack id digits, and finally
 * the rest as one JSON value. It rejects the result unless the data shape fits the type. encode
 * writes the same fields back and leaves out the main namespace. withAttachments runs after every
 * binary frame has arrived and swaps each placeholder object for the base64 text of its
 * attachment.
 */
#include "core/network/socketio/socket_io_packet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace rododav {

namespace {
    // Digits at `pos` as a number, advancing `pos`; nothing when there are none
    // or they do not fit.
    std::optional<qint64> readNumber(const QString& text, qsizetype& pos)
    {
        const qsizetype start = pos;
        qint64 value = 0;
        // Only ASCII digits count; isDigit also accepts other Unicode digits, whose code minus '0'
        // is not their value.
        while (pos < text.size() && text.at(pos).isDigit() && text.at(pos).unicode() < 128) {
            const int digit = text.at(pos).unicode() - '0';
            // Checked before multiplying: with value 922337203685477580, digit 7 still fits and
            // gives the maximum, but digit 8 exceeds (max - 8) / 10 = 922337203685477579 and is
            // rejected.
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
                return std::nullopt;
            }
            value = value * 10 + digit;
            ++pos;
        }
        if (pos == start) {
            return std::nullopt;
        }
        return value;
    }

    // Any JSON value (QJsonDocument alone only takes objects and arrays).
    std::optional<QJsonValue> parseJsonValue(const QString& text)
    {
        QJsonParseError error {};
        // Wrapping the text in brackets lets fromJson accept a bare string, number or literal.
        // Requiring exactly one element rejects text such as "1,2", which would parse as two.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
            return std::nullopt;
        }
        return document.array().at(0);
    }

    bool isValidData(SocketIoPacket::Type type, const QJsonValue& data)
    {
        using Type = SocketIoPacket::Type;
        switch (type) {
        case Type::Connect:
            return data.isUndefined() || data.isObject();
        case Type::Disconnect:
            return data.isUndefined();
        case Type::ConnectError:
            return data.isString() || data.isObject();
        case Type::Event:
        case Type::BinaryEvent:
            // The first element of an event is its name, so an empty array or a non-string name is
            // rejected.
            return data.isArray() && !data.toArray().isEmpty() && data.toArray().at(0).isString();
        case Type::Ack:
        case Type::BinaryAck:
            return data.isArray();
        }
        return false;
    }

    bool isPlaceholder(const QJsonObject& object)
    {
        // A placeholder needs a true _placeholder flag and a numeric num.
        return object.value(QLatin1String("_placeholder")).toBool() && object.value(QLatin1String("num")).isDouble();
    }
} // namespace

std::optional<SocketIoPacket> SocketIoPacket::decode(const QString& text)
{
    // Only type digits 0 to 6 exist.
    if (text.isEmpty() || text.at(0) < QLatin1Char('0') || text.at(0) > QLatin1Char('6')) {
        return std::nullopt;
    }
    SocketIoPacket packet;
    packet.type = Type(text.at(0).unicode() - '0');
    qsizetype pos = 1;

    if (packet.type == Type::BinaryEvent || packet.type == Type::BinaryAck) {
        const auto count = readNumber(text, pos);
        // A binary type needs a count followed by a dash: "51-[...]" gives 1 attachment. A missing
        // dash, a missing count or a count above INT_MAX rejects the packet.
        if (!count || *count > std::numeric_limits<int>::max() || pos >= text.size() || text.at(pos) != QLatin1Char('-')) {
            return std::nullopt;
        }
        packet.attachments = int(*count);
        ++pos;
    }

    // A namespace starts with '/' and runs to the first comma, or to the end when there is none:
    // "0/admin" yields nsp "/admin" with no data.
    if (pos < text.size() && text.at(pos) == QLatin1Char('/')) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), pos);
        const qsizetype end = comma < 0 ? text.size() : comma;
        packet.nsp = text.mid(pos, end - pos);
        pos = comma < 0 ? end : end + 1;
    }

    // Digits right after the header are the ack id; the JSON data starts at the first non-digit.
    if (pos < text.size() && text.at(pos).isDigit()) {
        packet.id = readNumber(text, pos);
        if (!packet.id) {
            return std::nullopt;
        }
    }

    // Whatever remains must be exactly one JSON value; when nothing remains, the data stays
    // Undefined.
    if (pos < text.size()) {
        const auto data = parseJsonValue(text.mid(pos));
        if (!data) {
            return std::nullopt;
        }
        packet.data = *data;
    }

    if (!isValidData(packet.type, packet.data)) {
        return std::nullopt;
    }
    return packet;
}

QString SocketIoPacket::encode() const
{
    QString text = QString::number(int(type));
    if (type == Type::BinaryEvent || type == Type::BinaryAck) {
        text += QString::number(attachments) + QLatin1Char('-');
    }
    // The main namespace is implied, so the text is "2["a"]" rather than "2/,["a"]".
    if (nsp != QLatin1String("/")) {
        text += nsp + QLatin1Char(',');
    }
    if (id) {
        text += QString::number(*id);
    }
    if (data.isObject()) {
        text += QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
    } else if (data.isArray()) {
        text += QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
    } else if (!data.isUndefined()) {
        // A bare value (a connect error's text): its JSON text, written inside a list, less the brackets.
        const QByteArray list = QJsonDocument(QJsonArray { data }).toJson(QJsonDocument::Compact);
        text += QString::fromUtf8(list.mid(1, list.size() - 2));
    }
    return text;
}

QJsonValue SocketIoPacket::withAttachments(const QJsonValue& data, const QList<QByteArray>& attachments)
{
    if (data.isArray()) {
        QJsonArray array = data.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            array[i] = withAttachments(array.at(i), attachments);
        }
        return array;
    }
    if (data.isObject()) {
        QJsonObject object = data.toObject();
        if (isPlaceholder(object)) {
            const double num = object.value(QLatin1String("num")).toDouble();
            // num must be a whole index within the received attachments: with 2 attachments, num 1
            // takes the second, while num 2 or 0.5 yields null.
            if (num >= 0 && num < double(attachments.size()) && qsizetype(num) == num) {
                return QString::fromLatin1(attachments.at(qsizetype(num)).toBase64());
            }
            return QJsonValue(QJsonValue::Null);
        }
        // Recursion reaches placeholders nested at any depth in arrays and objects.
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = withAttachments(it.value(), attachments);
        }
        return object;
    }
    return data;
}

} // namespace rododav
