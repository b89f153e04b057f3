#pragma once

#include "core/util/instant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace rododav {

// Raised when JSON from outside does not have the shape a reader expects.
class JsonTypeError : public std::runtime_error {
public:
    explicit JsonTypeError(const QString& message);
};

// Strict field readers: a missing or null key gives the fallback, a present
// value of the wrong JSON type raises JsonTypeError naming the key.
namespace json {
    QString requireString(const QJsonObject& object, const QString& key);
    std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
    QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback);
    // Any JSON number; a fractional one is cut toward zero.
    qint64 integerOr(const QJsonObject& object, const QString& key, qint64 fallback = 0);
    double numberOr(const QJsonObject& object, const QString& key, double fallback);
    bool boolOr(const QJsonObject& object, const QString& key, bool fallback = false);
    std::optional<Instant> optionalInstant(const QJsonObject& object, const QString& key);
    Instant requireInstant(const QJsonObject& object, const QString& key);
    std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
    std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);
    QJsonObject requireObject(const QJsonValue& value, const QString& what);

    // A JSON number as a 64-bit integer, cut toward zero (toInteger() gives the
    // fallback for fractional values).
    qint64 truncatedInteger(const QJsonValue& number);

    QJsonValue fromOptional(const std::optional<QString>& value);
    QJsonValue fromOptional(const std::optional<Instant>& value);
} // namespace json

} // namespace rododav
