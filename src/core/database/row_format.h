#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace rododav::rowformat {

// Pieces of the rows' text form ("Name(field: value, ...)") and JSON form
// (times as milliseconds since the epoch).
QString text(const QString& value);
QString text(qint64 value);
QString text(const QDateTime& value);
QString text(const QByteArray& value);
QString text(const std::optional<QString>& value);
QString text(const std::optional<QDateTime>& value);
QString joined(const char* className, const QStringList& fields);

QJsonValue json(const QDateTime& value);
QJsonValue json(const std::optional<QDateTime>& value);
QJsonValue json(const std::optional<QString>& value);
QJsonValue json(const QByteArray& value); // array of byte values

} // namespace rododav::rowformat
