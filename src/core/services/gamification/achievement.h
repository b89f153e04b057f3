#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace rododav {

enum class AchievementCategory { time, streak, milestones, productivity };

// "AchievementCategory.time" and so on.
QString achievementCategoryText(AchievementCategory category);

// One entry of the fixed catalogue of achievements.
struct Achievement {
    QString id;
    QString title;
    QString description;
    QString iconName;
    int threshold = 0;
    AchievementCategory category = AchievementCategory::time;
};

// The nine achievements, in the order they are tested and counted.
const QList<Achievement>& achievementCatalogue();

} // namespace rododav
