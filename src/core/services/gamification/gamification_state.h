#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace rododav {

// Points, level, streaks and achievements of this machine's user. An
// immutable value; all counts are 64-bit.
struct GamificationState {
    static constexpr qint64 kMaxLevel = 9999;
    static constexpr int kMaxRecent = 10;

    qint64 totalPoints = 0;
    qint64 level = 1;
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    qint64 totalDaysTracked = 0;
    double totalHoursTracked = 0.0;
    QStringList unlockedAchievements; // in order of unlocking
    std::optional<QDateTime> lastTrackingDate; // local midnight of the last tracked day
    QStringList recentAchievements; // newest first, at most 10
    double pointsMultiplier = 10.0; // points per tracked hour

    // Points needed to leave level n: 100 * n * (n + 1) / 2, 0 for n <= 0, the
    // largest count when it does not fit.
    static qint64 pointsThroughLevel(qint64 n);
    // Progress inside the current level, 0 to 1.
    double levelProgress() const;

    // The ten keys in declaration order; the two reals always with a fraction.
    QByteArray toJson() const;
    // Keys that are missing or null keep their initial value; pointsMultiplier
    // is never taken. Throws JsonTypeError for values of the wrong type.
    static GamificationState fromJson(const QJsonObject& object);

    friend bool operator==(const GamificationState&, const GamificationState&) = default;
};

} // namespace rododav
