#pragma once

#include "core/container/provider.h"
#include "core/services/gamification/achievement.h"
#include "core/services/gamification/gamification_state.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <optional>

namespace rododav {

class PreferenceStore;

// Earns points for finished sessions, raises the level, counts streaks and
// unlocks achievements for one user on this device; keeps the state under
// "gamification_state_<userId>" in the preference store (the device-wide
// "gamification_state" of before goes to the first user who has none yet).
// Nothing of it reaches the server.
class GamificationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalPoints READ totalPoints NOTIFY changed)
    Q_PROPERTY(qint64 level READ level NOTIFY changed)
    Q_PROPERTY(double levelProgress READ levelProgress NOTIFY changed)
    Q_PROPERTY(qint64 currentStreak READ currentStreak NOTIFY changed)
    Q_PROPERTY(qint64 longestStreak READ longestStreak NOTIFY changed)
    Q_PROPERTY(qint64 totalDaysTracked READ totalDaysTracked NOTIFY changed)
    Q_PROPERTY(double totalHoursTracked READ totalHoursTracked NOTIFY changed)
    Q_PROPERTY(QStringList unlockedAchievements READ unlockedAchievements NOTIFY changed)
    Q_PROPERTY(QStringList recentAchievements READ recentAchievements NOTIFY changed)

public:
    static const QString kPrefsKey; // "gamification_state": the device-wide state of before
    static QString keyFor(const QString& userId); // kPrefsKey without a user

    // Reads the stored state at once (the store serves reads from memory), so
    // no session can be recorded against the initial state by mistake.
    explicit GamificationService(PreferenceStore& store, Clock clock = {}, QString userId = {}, QObject* parent = nullptr);

    const GamificationState& state() const { return m_state; }

    // Records a finished session of `hours`; returns the ids it unlocked, in
    // catalogue order. Nothing happens for hours that are not above 0.
    QCoro::Task<QStringList> recordSession(double hours);

    static std::optional<Achievement> findAchievement(const QString& id);

    // The local midnight of the day of `time`, and whole 24-hour periods
    // between two such midnights (cut toward zero).
    static QDateTime toLocalDay(const QDateTime& time);
    static qint64 daysBetween(const QDateTime& earlierDay, const QDateTime& laterDay);

    qint64 totalPoints() const { return m_state.totalPoints; }
    qint64 level() const { return m_state.level; }
    double levelProgress() const { return m_state.levelProgress(); }
    qint64 currentStreak() const { return m_state.currentStreak; }
    qint64 longestStreak() const { return m_state.longestStreak; }
    qint64 totalDaysTracked() const { return m_state.totalDaysTracked; }
    double totalHoursTracked() const { return m_state.totalHoursTracked; }
    QStringList unlockedAchievements() const { return m_state.unlockedAchievements; }
    QStringList recentAchievements() const { return m_state.recentAchievements; }

signals:
    void changed();

private:
    void load();

    PreferenceStore& m_store;
    Clock m_clock;
    QString m_key;
    GamificationState m_state;
};

} // namespace rododav
