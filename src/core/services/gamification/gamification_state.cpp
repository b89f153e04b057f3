/*
 * Serialises the gamification state to JSON with a fixed key order, reads it back, and computes
 * level thresholds and progress. Since each level n spans 100·n points, levelProgress measures the
 * points above the previous level's threshold against that span.
 */
#include "core/services/gamification/gamification_state.h"

#include "core/util/instant.h"
#include "core/util/json_fields.h"
#include "core/util/ordered_json.h"

#include <QJsonArray>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rododav {

namespace {
    // 10.0 stays "10.0", 1.5 stays "1.5".
    QByteArray realText(double value)
    {
        // Only finite whole values below 1e15 take the fixed one-decimal form; fractions, huge
        // values and non-finite ones go through the JSON writer instead.
        if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 1e15) {
            return QByteArray::number(value, 'f', 1);
        }
        return toJsonText(QJsonValue(value));
    }

    QByteArray stringsText(const QStringList& list)
    {
        return toJsonText(QJsonArray::fromStringList(list));
    }

    // Returns the fallback when the key yields no array; any non-string item throws rather than
    // being dropped.
    QStringList stringsOr(const QJsonObject& object, const QString& key, const QStringList& fallback)
    {
        const auto array = json::optionalArray(object, key);
        if (!array) {
            return fallback;
        }
        QStringList list;
        for (const QJsonValue& item : *array) {
            if (!item.isString()) {
                throw JsonTypeError(QStringLiteral("Field \"%1\" is not a list of strings").arg(key));
            }
            list.append(item.toString());
        }
        return list;
    }
} // namespace

qint64 GamificationState::pointsThroughLevel(qint64 n)
{
    if (n <= 0) {
        return 0;
    }
    // A stored level far beyond any reachable one needs more points than exist.
    qint64 product = 0;
    // n equal to the maximum is caught first because n + 1 would overflow. Example: n = 3 gives 3
    // × 4 = 12, then 12 × 50 = 600.
    if (n == std::numeric_limits<qint64>::max() || qMulOverflow(n, n + 1, &product) || qMulOverflow(product, qint64(50), &product)) {
        return std::numeric_limits<qint64>::max();
    }
    return product;
}

double GamificationState::levelProgress() const
{
    if (level <= 0) {
        return 0.0;
    }
    // In doubles: a stored state may hold counts whose differences overflow.
    const double span = 100.0 * double(level);
    // Example: level 3 with 400 points gives (400 − 300) / 300 ≈ 0.33; points below the previous
    // threshold clamp to 0, those past the next to 1.
    const double progress = (double(totalPoints) - double(pointsThroughLevel(level - 1))) / span;
    return std::clamp(progress, 0.0, 1.0);
}

QByteArray GamificationState::toJson() const
{
    // The date is written in local time without an offset, or as the literal null when absent.
    const QByteArray date = lastTrackingDate ? toJsonText(QJsonValue(lastTrackingDate->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))))
                                             : QByteArray("null");
    // Built by hand so the key order is always the same.
    return "{\"totalPoints\":" + QByteArray::number(totalPoints) + ",\"level\":" + QByteArray::number(level)
        + ",\"currentStreak\":" + QByteArray::number(currentStreak) + ",\"longestStreak\":" + QByteArray::number(longestStreak)
        + ",\"totalDaysTracked\":" + QByteArray::number(totalDaysTracked) + ",\"totalHoursTracked\":" + realText(totalHoursTracked)
        + ",\"unlockedAchievements\":" + stringsText(unlockedAchievements) + ",\"lastTrackingDate\":" + date
        + ",\"recentAchievements\":" + stringsText(recentAchievements) + ",\"pointsMultiplier\":" + realText(pointsMultiplier) + "}";
}

GamificationState GamificationState::fromJson(const QJsonObject& object)
{
    GamificationState s;
    // Fallbacks come from s itself, so one default-constructed state supplies every default.
    s.totalPoints = json::integerOr(object, QStringLiteral("totalPoints"), s.totalPoints);
    s.level = json::integerOr(object, QStringLiteral("level"), s.level);
    s.currentStreak = json::integerOr(object, QStringLiteral("currentStreak"), s.currentStreak);
    s.longestStreak = json::integerOr(object, QStringLiteral("longestStreak"), s.longestStreak);
    s.totalDaysTracked = json::integerOr(object, QStringLiteral("totalDaysTracked"), s.totalDaysTracked);
    s.totalHoursTracked = json::numberOr(object, QStringLiteral("totalHoursTracked"), s.totalHoursTracked);
    s.unlockedAchievements = stringsOr(object, QStringLiteral("unlockedAchievements"), s.unlockedAchievements);
    s.recentAchievements = stringsOr(object, QStringLiteral("recentAchievements"), s.recentAchievements);
    if (const auto text = json::optionalString(object, QStringLiteral("lastTrackingDate"))) {
        // A present date must parse as ISO 8601; it is then turned into the local time it names.
        const auto moment = Instant::parseIso8601(*text);
        if (!moment) {
            throw JsonTypeError(QStringLiteral("Field \"lastTrackingDate\" is not a date"));
        }
        s.lastTrackingDate = moment->toLocal().toDateTime();
    }
    return s;
}

} // namespace rododav
