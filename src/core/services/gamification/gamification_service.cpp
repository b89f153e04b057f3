/*
 * Loads one user's gamification state from the preference store, first moving any device-wide
 * state over when the user's key is empty. recordSession derives the streak from the gap in local
 * days since the last tracked day, adds points, raises the level and tests the catalogue for
 * unlocks. It then publishes the state through changed before awaiting its save as JSON. Load and
 * save errors are only logged.
 */
#include "core/services/gamification/gamification_service.h"

#include "core/container/container.h"
#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonDocument>
#include <QPointer>

#include <cmath>

namespace rododav {

namespace {
    constexpr const char* kComponent = "GamificationService";
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

    // Tests one achievement by id against literal thresholds; streak counts days, totalHours
    // includes the session just recorded, and sessionHours is that session alone.
    bool unlocks(const QString& id, qint64 streak, double totalHours, double sessionHours)
    {
        if (id == QLatin1String("first_hour"))
            return totalHours >= 1;
        if (id == QLatin1String("daily_8"))
            return sessionHours >= 8;
        if (id == QLatin1String("week_40"))
            return totalHours >= 40;
        if (id == QLatin1String("streak_3"))
            return streak >= 3;
        if (id == QLatin1String("streak_7"))
            return streak >= 7;
        if (id == QLatin1String("streak_30"))
            return streak >= 30;
        if (id == QLatin1String("hours_100"))
            return totalHours >= 100;
        if (id == QLatin1String("hours_500"))
            return totalHours >= 500;
        return false; // productivity_90: no activity level reaches this service
    }
} // namespace

const QString GamificationService::kPrefsKey = QStringLiteral("gamification_state");

QString GamificationService::keyFor(const QString& userId)
{
    return userId.isEmpty() ? kPrefsKey : kPrefsKey + QLatin1Char('_') + userId;
}

GamificationService::GamificationService(PreferenceStore& store, Clock clock, QString userId, QObject* parent)
    : QObject(parent), m_store(store), m_clock(std::move(clock)), m_key(keyFor(userId))
{
    load();
}

void GamificationService::load()
{
    // Migration runs only for a per-user key that holds nothing yet; the legacy value is copied
    // and then removed, with neither write awaited.
    if (m_key != kPrefsKey && !m_store.contains(m_key)) {
        // The points kept for the whole device before go to the first user.
        if (const auto legacy = m_store.getString(kPrefsKey)) {
            fireAndForget(m_store.setString(m_key, *legacy), QString::fromLatin1(kComponent));
            fireAndForget(m_store.remove(kPrefsKey), QString::fromLatin1(kComponent));
        }
    }
    const auto text = m_store.getString(m_key);
    if (!text) {
        return;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        log::warning(kComponent, QStringLiteral("Load error: stored state is not a JSON object"));
        return;
    }
    // m_state is assigned only when parsing succeeds, so a bad field leaves the defaults in place.
    try {
        m_state = GamificationState::fromJson(document.object());
    } catch (const std::exception& e) {
        log::warning(kComponent, QStringLiteral("Load error: ") + QString::fromUtf8(e.what()));
    }
}

QDateTime GamificationService::toLocalDay(const QDateTime& time)
{
    return QDateTime(time.toLocalTime().date(), QTime(0, 0), Qt::LocalTime);
}

qint64 GamificationService::daysBetween(const QDateTime& earlierDay, const QDateTime& laterDay)
{
    // Example: midnights three days apart give 259,200,000 ms / 86,400,000 = 3.
    return earlierDay.msecsTo(laterDay) / kDayMs; // integer division cuts toward zero
}

std::optional<Achievement> GamificationService::findAchievement(const QString& id)
{
    for (const Achievement& achievement : achievementCatalogue()) {
        if (achievement.id == id) {
            return achievement;
        }
    }
    return std::nullopt;
}

QCoro::Task<QStringList> GamificationService::recordSession(double hours)
{
    // Written as !(hours > 0) so NaN is rejected too; infinities are caught by isfinite.
    if (!(hours > 0) || !std::isfinite(hours)) {
        co_return QStringList {};
    }
    const QDateTime today = toLocalDay(nowFrom(m_clock).toDateTime());
    const GamificationState& s = m_state;

    qint64 streak = 1;
    qint64 days = 1;
    if (s.lastTrackingDate) {
        const qint64 gap = daysBetween(*s.lastTrackingDate, today);
        // Example: last tracked yesterday with a streak of 4 gives streak 5 and one more tracked
        // day; a gap of 3 days restarts the streak at 1.
        if (gap == 1) {
            streak = s.currentStreak + 1;
            days = s.totalDaysTracked + 1;
        } else if (gap >= 2) {
            streak = 1;
            days = s.totalDaysTracked + 1;
        } else { // same day, or the last day lies ahead (clock set back)
            streak = s.currentStreak == 0 ? 1 : s.currentStreak;
            days = s.totalDaysTracked;
        }
    }
    const qint64 longest = std::max(streak, s.longestStreak);
    const double totalHours = s.totalHoursTracked + hours;
    // Example: 1.5 hours with streak 2 earns llround(15) + 4 = 19 points.
    const qint64 points = s.totalPoints + std::llround(hours * 10) + 2 * streak;
    qint64 level = s.level;
    // Climbs while the points reach the total needed to leave the level: 250 points at level 1
    // pass 100 and give level 2, then stop below 300; kMaxLevel caps the climb.
    while (points >= GamificationState::pointsThroughLevel(level) && level < GamificationState::kMaxLevel) {
        ++level;
    }

    QStringList unlocked = s.unlockedAchievements;
    QStringList recent = s.recentAchievements;
    QStringList newlyUnlocked;
    for (const Achievement& achievement : achievementCatalogue()) {
        // Already unlocked ids are skipped, so each achievement is reported once.
        if (unlocked.contains(achievement.id) || !unlocks(achievement.id, streak, totalHours, hours)) {
            continue;
        }
        unlocked.append(achievement.id);
        newlyUnlocked.append(achievement.id);
        recent.prepend(achievement.id);
    }
    // New ids were prepended, so trimming from the end drops the oldest beyond ten.
    while (recent.size() > GamificationState::kMaxRecent) {
        recent.removeLast();
    }

    GamificationState next;
    next.totalPoints = points;
    next.level = level;
    next.currentStreak = streak;
    next.longestStreak = longest;
    next.totalDaysTracked = days;
    next.totalHoursTracked = totalHours;
    next.unlockedAchievements = unlocked;
    next.recentAchievements = recent;
    next.lastTrackingDate = today;
    next.pointsMultiplier = 10.0;
    m_state = next;
    emit changed();

    // Guards the error log against the service being destroyed while the save is awaited.
    QPointer<GamificationService> self(this);
    const QString text = QString::fromUtf8(next.toJson());
    QCoro::Task<> saved = m_store.setString(m_key, text);
    try {
        co_await saved;
    } catch (const std::exception& e) {
        if (self) {
            log::error(kComponent, QStringLiteral("Save error: ") + QString::fromUtf8(e.what()));
        }
    }
    // The list is a local, so it is returned even when the save failed.
    co_return newlyUnlocked;
}

} // namespace rododav
