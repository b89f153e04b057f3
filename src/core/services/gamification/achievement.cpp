/*
 * Maps each achievement category to its display text and holds the fixed achievement catalogue,
 * built once and shared by reference with every caller.
 */
#include "core/services/gamification/achievement.h"

namespace rododav {

QString achievementCategoryText(AchievementCategory category)
{
    switch (category) {
    case AchievementCategory::time:
        return QStringLiteral("AchievementCategory.time");
    case AchievementCategory::streak:
        return QStringLiteral("AchievementCategory.streak");
    case AchievementCategory::milestones:
        return QStringLiteral("AchievementCategory.milestones");
    // productivity shares the return after the switch with any value outside the four enumerators.
    case AchievementCategory::productivity:
        break;
    }
    return QStringLiteral("AchievementCategory.productivity");
}

const QList<Achievement>& achievementCatalogue()
{
    using C = AchievementCategory;
    // A function-local static, initialised once on first call and thread-safe under C++11 rules.
    static const QList<Achievement> catalogue {
        { "first_hour", "First Hour", "Track your first hour of work", "timer", 1, C::time },
        { "daily_8", "Full Day", "Complete 8 hours in a single day", "star", 8, C::time },
        { "week_40", "Full Week", "Track 40 hours in a week", "emoji_events", 40, C::time },
        { "streak_3", "Warming Up", "Maintain a 3-day tracking streak", "local_fire_department", 3, C::streak },
        { "streak_7", "On Fire", "Maintain a 7-day tracking streak", "whatshot", 7, C::streak },
        { "streak_30", "Unstoppable", "Maintain a 30-day tracking streak", "rocket_launch", 30, C::streak },
        { "hours_100", "Century", "Track 100 total hours", "workspace_premium", 100, C::milestones },
        { "hours_500", "Dedicated", "Track 500 total hours", "military_tech", 500, C::milestones },
        // Listed and counted, but nothing measures a session's activity level
        // yet, so recordSession never unlocks it.
        { "productivity_90", "Laser Focus", "Achieve 90%+ activity level in a session", "bolt", 90, C::productivity },
    };
    return catalogue;
}

} // namespace rododav
