/*
 * Converts one pause record between the server's JSON and a PauseEntry, and gives it log text and
 * a hash that together cover all four of its fields.
 */
#include "core/models/pause_entry.h"

#include "core/models/record_format.h"
#include "core/util/json_fields.h"

namespace rododav {

PauseEntry::PauseEntry(std::optional<Instant> pausedAt, std::optional<Instant> resumedAt, qint64 duration, std::optional<QString> reason)
    : m_pausedAt(pausedAt), m_resumedAt(resumedAt), m_duration(duration), m_reason(std::move(reason))
{
}

PauseEntry PauseEntry::fromJson(const QJsonObject& json)
{
    // Only a wrong JSON type throws; a missing duration gives 0.
    return PauseEntry(json::optionalInstant(json, QStringLiteral("pausedAt")), json::optionalInstant(json, QStringLiteral("resumedAt")),
        json::integerOr(json, QStringLiteral("duration"), 0), json::optionalString(json, QStringLiteral("reason")));
}

OrderedJsonObject PauseEntry::toJson() const
{
    return OrderedJsonObject {
        { QStringLiteral("pausedAt"), json::fromOptional(m_pausedAt) },
        { QStringLiteral("resumedAt"), json::fromOptional(m_resumedAt) },
        { QStringLiteral("duration"), QJsonValue(m_duration) },
        { QStringLiteral("reason"), json::fromOptional(m_reason) },
    };
}

QString PauseEntry::toString() const
{
    return record::describe("PauseEntry",
        {
            QStringLiteral("pausedAt: ") + record::text(m_pausedAt),
            QStringLiteral("resumedAt: ") + record::text(m_resumedAt),
            QStringLiteral("duration: ") + record::text(m_duration),
            QStringLiteral("reason: ") + record::text(m_reason),
        });
}

size_t qHash(const PauseEntry& pause, size_t seed)
{
    // Fields are hashed in declaration order after the type name; the optional ones go through
    // hashOptional, while duration, which is never absent, is mixed in directly.
    size_t hash = qHash(QLatin1String("PauseEntry"), seed);
    hash = record::hashOptional(pause.pausedAt(), hash);
    hash = record::hashOptional(pause.resumedAt(), hash);
    hash = qHashMulti(hash, pause.duration());
    return record::hashOptional(pause.reason(), hash);
}

} // namespace rododav
