/*
 * Turns row field values into the pieces of a row's text form and its JSON form. The text
 * overloads each format one field, joined wraps the formatted fields in the class name, and the
 * json overloads cover times, optionals and bytes.
 */
#include "core/database/row_format.h"

#include <QJsonArray>

namespace rododav::rowformat {

QString text(const QString& value)
{
    return value;
}

QString text(qint64 value)
{
    return QString::number(value);
}

QString text(const QDateTime& value)
{
    return value.toString(Qt::ISODateWithMs);
}

QString text(const QByteArray& value)
{
    // Only the size is shown, so the content never enters the text form; a 3-byte array gives "[3
    // bytes]".
    return QStringLiteral("[%1 bytes]").arg(value.size());
}

QString text(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

QString text(const std::optional<QDateTime>& value)
{
    return value ? text(*value) : QStringLiteral("null");
}

QString joined(const char* className, const QStringList& fields)
{
    return QLatin1String(className) + QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QJsonValue json(const QDateTime& value)
{
    return QJsonValue(value.toMSecsSinceEpoch());
}

QJsonValue json(const std::optional<QDateTime>& value)
{
    return value ? json(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue json(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue json(const QByteArray& value)
{
    QJsonArray bytes;
    for (const char byte : value) {
        // Going through unsigned char keeps each value in 0..255; a byte 0xFF would otherwise come
        // out as -1.
        bytes.append(static_cast<int>(static_cast<unsigned char>(byte)));
    }
    return bytes;
}

} // namespace rododav::rowformat
