/*
 * Reads typed fields out of QJsonObject values strictly: a missing key and an explicit JSON null
 * both count as absent, the readers give a fallback or nullopt for that, and a present value of
 * another JSON type throws JsonTypeError naming the key. The require variants turn absence into an
 * error as well. Instants travel as ISO-8601 strings through Instant::parseIso8601, and
 * fromOptional goes the other way, writing JSON null for an empty optional.
 */
#include "core/util/json_fields.h"

#include <cmath>
#include <limits>

namespace rododav {

// The QString message is turned into a std::string through toStdString, so what() gives UTF-8
// text.
JsonTypeError::JsonTypeError(const QString& message) : std::runtime_error(message.toStdString())
{
}

namespace json {

    namespace {
        bool absent(const QJsonValue& value)
        {
            // QJsonObject::value gives Undefined for a missing key, so "key": null and no key at
            // all are read the same way by every reader here.
            return value.isUndefined() || value.isNull();
        }

        // Marked noreturn so the readers need no return statement after calling it on a wrong
        // type.
        [[noreturn]] void wrongType(const QString& key, const char* expected)
        {
            throw JsonTypeError(QStringLiteral("Field \"%1\" is not %2").arg(key, QLatin1String(expected)));
        }
    } // namespace

    QString requireString(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            throw JsonTypeError(QStringLiteral("Missing required field \"%1\"").arg(key));
        }
        if (!value.isString()) {
            wrongType(key, "a string");
        }
        return value.toString();
    }

    std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            return std::nullopt;
        }
        if (!value.isString()) {
            wrongType(key, "a string");
        }
        return value.toString();
    }

    QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback)
    {
        // Only absence falls back: a present value that is not a string still throws from
        // optionalString.
        return optionalString(object, key).value_or(fallback);
    }

    qint64 truncatedInteger(const QJsonValue& number)
    {
        // Worked example: 2.7 becomes 2.0 here and -2.7 becomes -2.0; NaN and infinities give 0.
        const double value = std::trunc(number.toDouble());
        if (!std::isfinite(value)) {
            return 0;
        }
        // 2^63 lies beyond qint64's range, so a cast from here on would overflow; such values
        // clamp to the limit.
        if (value >= 9.2233720368547758e18) {
            return std::numeric_limits<qint64>::max();
        }
        if (value <= -9.2233720368547758e18) {
            return std::numeric_limits<qint64>::min();
        }
        // toInteger only succeeds for values that are exact integers; for 2.7 it gives the min
        // fallback and the truncated 2.0 is cast to 2 instead.
        const qint64 exact = number.toInteger(std::numeric_limits<qint64>::min());
        return exact != std::numeric_limits<qint64>::min() ? exact : static_cast<qint64>(value);
    }

    qint64 integerOr(const QJsonObject& object, const QString& key, qint64 fallback)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            return fallback;
        }
        // Every JSON number, integer or fractional, has QJsonValue type Double, so this accepts
        // any number.
        if (!value.isDouble()) {
            wrongType(key, "a number");
        }
        return truncatedInteger(value);
    }

    double numberOr(const QJsonObject& object, const QString& key, double fallback)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            return fallback;
        }
        if (!value.isDouble()) {
            wrongType(key, "a number");
        }
        return value.toDouble();
    }

    bool boolOr(const QJsonObject& object, const QString& key, bool fallback)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            return fallback;
        }
        if (!value.isBool()) {
            wrongType(key, "a boolean");
        }
        return value.toBool();
    }

    std::optional<Instant> optionalInstant(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            return std::nullopt;
        }
        if (!value.isString()) {
            wrongType(key, "an ISO-8601 string");
        }
        auto instant = Instant::parseIso8601(value.toString());
        if (!instant) {
            // A present string that parseIso8601 rejects gets its own message, apart from the
            // wrong-type case above.
            throw JsonTypeError(QStringLiteral("Field \"%1\" is not an ISO-8601 date").arg(key));
        }
        return instant;
    }

    Instant requireInstant(const QJsonObject& object, const QString& key)
    {
        if (absent(object.value(key))) {
            throw JsonTypeError(QStringLiteral("Missing required field \"%1\"").arg(key));
        }
        // Absence was ruled out just above, so optionalInstant either throws or holds a value and
        // the dereference has something to read.
        return *optionalInstant(object, key);
    }

    std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            return std::nullopt;
        }
        if (!value.isObject()) {
            wrongType(key, "an object");
        }
        return value.toObject();
    }

    std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (absent(value)) {
            return std::nullopt;
        }
        if (!value.isArray()) {
            wrongType(key, "a list");
        }
        return value.toArray();
    }

    QJsonObject requireObject(const QJsonValue& value, const QString& what)
    {
        // No absent case here: null or undefined also throws, with `what` naming the value in the
        // message.
        if (!value.isObject()) {
            throw JsonTypeError(QStringLiteral("%1 is not an object").arg(what));
        }
        return value.toObject();
    }

    QJsonValue fromOptional(const std::optional<QString>& value)
    {
        // An empty optional is written as an explicit null, not left out of the object.
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    }

    QJsonValue fromOptional(const std::optional<Instant>& value)
    {
        return value ? QJsonValue(value->toIso8601()) : QJsonValue(QJsonValue::Null);
    }

} // namespace json
} // namespace rododav
