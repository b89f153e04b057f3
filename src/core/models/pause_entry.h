#pragma once

#include "core/util/instant.h"
#include "core/util/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// One pause of a time entry, as the server lists it in "pauseHistory".
class PauseEntry {
public:
    PauseEntry() = default;
    PauseEntry(std::optional<Instant> pausedAt, std::optional<Instant> resumedAt, qint64 duration, std::optional<QString> reason);

    // Throws JsonTypeError when a value has the wrong JSON type.
    static PauseEntry fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
    QString toString() const;

    const std::optional<Instant>& pausedAt() const { return m_pausedAt; }
    const std::optional<Instant>& resumedAt() const { return m_resumedAt; } // none while the pause lasts
    qint64 duration() const { return m_duration; } // seconds
    const std::optional<QString>& reason() const { return m_reason; }

    friend bool operator==(const PauseEntry&, const PauseEntry&) = default;

private:
    std::optional<Instant> m_pausedAt;
    std::optional<Instant> m_resumedAt;
    qint64 m_duration = 0;
    std::optional<QString> m_reason;
};

size_t qHash(const PauseEntry& pause, size_t seed = 0);

} // namespace rododav
