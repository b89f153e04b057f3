#pragma once

#include "core/util/instant.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>

namespace rododav::record {

// Helpers shared by the server records: their log text and their hashes.

inline QString text(const QString& value)
{
    return value;
}
inline QString text(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}
inline QString text(const Instant& value)
{
    return value.toIso8601();
}
inline QString text(const std::optional<Instant>& value)
{
    return value ? value->toIso8601() : QStringLiteral("null");
}
inline QString text(qint64 value)
{
    return QString::number(value);
}
inline QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// "Name(field: value, field: value)"
inline QString describe(const char* name, const QStringList& fields)
{
    return QLatin1String(name) + QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

template <class T> size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    // An absent value and a present one must not collide trivially.
    return value ? qHashMulti(seed, 1, *value) : ::qHash(0, seed);
}

} // namespace rododav::record
