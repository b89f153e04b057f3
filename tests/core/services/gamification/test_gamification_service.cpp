/*
 * Checks the service that turns each recorded session's hours into points, levels, streaks and
 * achievements, and keeps them as one JSON text under the gamification_state preference key. Tests
 * build a PreferenceStore on a file in one temporary directory, whose main file init deletes, and
 * a service whose clock reads m_now, which tests move between sessions. initTestCase picks a zone
 * with daylight saving, so day boundaries fall on local midnights, including a 23-hour night.
 * recordSession is awaited and returns the ids that session unlocked. The expected points all fit
 * round(hours × 10) plus twice the current streak.
 */
#include "core/services/gamification/gamification_service.h"
#include "core/storage/preference_store.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <limits>

using namespace rododav;

class TestGamificationService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Local time, read through the clock on each call; init resets it to noon on 1 May.
    QDateTime m_now;
    QString path() const { return m_dir.filePath("preferences.json"); }
    Clock clock()
    {
        // Converts m_now on each call, so a change made between sessions takes effect on the next
        // one.
        return [this] { return Instant::fromDateTime(m_now); };
    }
    // Parses without an offset, so the result is local time in the zone chosen in initTestCase.
    static QDateTime at(const char* localIso) { return QDateTime::fromString(QString::fromLatin1(localIso), Qt::ISODate); }

private slots:
    void initTestCase()
    {
        // A zone with a daylight-saving change, for the short-night case.
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library reread TZ after qputenv has changed it.
        tzset();
    }

    void init()
    {
        // Removes the file left by the previous test, so each one starts with nothing stored; the
        // other files in m_dir stay.
        QFile::remove(path());
        m_now = at("2024-05-01T12:00:00");
    }

    void workedExample()
    {
        PreferenceStore store(path());
        GamificationService points(store, clock());
        // 1.5 h gives round(15) = 15, plus 2 for a streak of 1, for 17 points.
        QCOMPARE(test::await(points.recordSession(1.5)), QStringList({ "first_hour" }));
        GamificationState s = points.state();
        QCOMPARE(s.currentStreak, 1);
        QCOMPARE(s.totalDaysTracked, 1);
        QCOMPARE(s.totalHoursTracked, 1.5);
        QCOMPARE(s.totalPoints, 17);
        QCOMPARE(s.level, 1);
        QCOMPARE(s.recentAchievements, QStringList({ "first_hour" }));
        // The stored date is the local midnight of the session's day, not the session's time.
        QCOMPARE(s.lastTrackingDate.value(), at("2024-05-01T00:00:00"));

        m_now = at("2024-05-01T18:00:00");
        QVERIFY(test::await(points.recordSession(0.25)).isEmpty());
        QCOMPARE(points.state().currentStreak, 1);
        QCOMPARE(points.state().totalDaysTracked, 1);
        QCOMPARE(points.state().totalPoints, 22); // round(2.5) = 3, halves away from zero

        m_now = at("2024-05-02T09:00:00");
        // The next day raises the streak to 2, so 2 h earns 20 + 4 = 24, and 22 + 24 = 46.
        test::await(points.recordSession(2));
        QCOMPARE(points.state().currentStreak, 2);
        QCOMPARE(points.state().totalDaysTracked, 2);
        QCOMPARE(points.state().totalPoints, 46);

        // Read back by a new service: the stored text has the ten keys in order.
        QCOMPARE(store.getString("gamification_state").value(),
            QStringLiteral("{\"totalPoints\":46,\"level\":1,\"currentStreak\":2,\"longestStreak\":2,\"totalDaysTracked\":2,"
                           "\"totalHoursTracked\":3.75,\"unlockedAchievements\":[\"first_hour\"],"
                           "\"lastTrackingDate\":\"2024-05-02T00:00:00.000\",\"recentAchievements\":[\"first_hour\"],"
                           "\"pointsMultiplier\":10.0}"));
        // In the stored text above, 3.75 hours is 1.5 + 0.25 + 2, and the multiplier is written as
        // 10.0. A second service on the same store loads that text and must end with an equal
        // state.
        GamificationService again(store, clock());
        QCOMPARE(again.state(), points.state());
    }

    // The same day leaves the streak and the day count alone. The next day adds one to both. A
    // skipped day resets the streak to 1 but still counts the day. A now before the stored date
    // changes nothing. longest stays 6 in each row because no streak passes it.
    void dayGapRules_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("now");
        QTest::addColumn<qint64>("streak");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("longest");
        // Stored: streak 4, days 10, longest 6.
        QTest::newRow("same day") << "2024-05-01T00:00:00.000"
                                  << "2024-05-01T23:59:00" << qint64(4) << qint64(10) << qint64(6);
        QTest::newRow("next day") << "2024-05-01T00:00:00.000"
                                  << "2024-05-02T00:01:00" << qint64(5) << qint64(11) << qint64(6);
        QTest::newRow("a day missed") << "2024-05-01T00:00:00.000"
                                      << "2024-05-03T08:00:00" << qint64(1) << qint64(11) << qint64(6);
        QTest::newRow("clock set back") << "2024-05-05T00:00:00.000"
                                        << "2024-05-03T08:00:00" << qint64(4) << qint64(10) << qint64(6);
        // Clocks move forward in the night to 31 March: that night is 23 hours long.
        QTest::newRow("short night counts as same day") << "2024-03-31T00:00:00.000"
                                                        << "2024-04-01T10:00:00" << qint64(4) << qint64(10) << qint64(6);
        // From 30 to 31 March the span between midnights is 24 hours and counts as the next day.
        // The row above spans only 23 hours, from 31 March to 1 April, and is expected to count as
        // the same day.
        QTest::newRow("night before the change") << "2024-03-30T00:00:00.000"
                                                 << "2024-03-31T10:00:00" << qint64(5) << qint64(11) << qint64(6);
    }

    void dayGapRules()
    {
        QFETCH(QString, last);
        QFETCH(QString, now);
        QFETCH(qint64, streak);
        QFETCH(qint64, days);
        QFETCH(qint64, longest);
        PreferenceStore store(path());
        // Fields absent from this text keep their defaults.
        test::await(store.setString("gamification_state",
            QStringLiteral("{\"totalPoints\":500,\"level\":3,\"currentStreak\":4,\"longestStreak\":6,"
                           "\"totalDaysTracked\":10,\"totalHoursTracked\":50.0,\"lastTrackingDate\":\"%1\"}")
                .arg(last)));
        m_now = QDateTime::fromString(now, Qt::ISODate);
        GamificationService points(store, clock());
        test::await(points.recordSession(0.5));
        QCOMPARE(points.state().currentStreak, streak);
        QCOMPARE(points.state().totalDaysTracked, days);
        QCOMPARE(points.state().longestStreak, longest);
    }

    // pointsThroughLevel(n) matches 50 × n × (n + 1): 100 for 1, 600 for 3, and 4,999,500,000 for
    // 9999. Zero and below give 0, and a result past qint64 is clamped to its maximum.
    void levelEdges()
    {
        QCOMPARE(GamificationState::pointsThroughLevel(0), 0);
        QCOMPARE(GamificationState::pointsThroughLevel(-3), 0);
        QCOMPARE(GamificationState::pointsThroughLevel(1), 100);
        QCOMPARE(GamificationState::pointsThroughLevel(3), 600);
        QCOMPARE(GamificationState::pointsThroughLevel(9999), Q_INT64_C(4999500000));
        QCOMPARE(GamificationState::pointsThroughLevel(Q_INT64_C(1) << 40), std::numeric_limits<qint64>::max());

        PreferenceStore store(path());
        GamificationService points(store, clock());
        test::await(points.recordSession(9.8)); // 98 + 2 = exactly 100 points
        QCOMPARE(points.state().totalPoints, 100);
        // 100 points equals pointsThroughLevel(1), and reaching it exactly is enough for level 2;
        // 300 equals pointsThroughLevel(2) and likewise gives level 3.
        QCOMPARE(points.state().level, 2);
        m_now = at("2024-05-02T12:00:00");
        test::await(points.recordSession(19.6)); // 100 + 196 + 4 = exactly 300
        QCOMPARE(points.state().totalPoints, 300);
        QCOMPARE(points.state().level, 3);

        GamificationState mid;
        mid.level = 2;
        mid.totalPoints = 200;
        // Level 2 spans 100 to 300 points, so 200 points is (200 − 100) / 200 = 0.5 of the way.
        QCOMPARE(mid.levelProgress(), 0.5);
        mid.totalPoints = 50; // below the level's floor
        QCOMPARE(mid.levelProgress(), 0.0);
        // A damaged stored state with counts at the ends of 64 bits.
        mid.level = std::numeric_limits<qint64>::max();
        mid.totalPoints = std::numeric_limits<qint64>::min();
        // Both extreme pairings are expected to give 0.0 rather than a value wrapped by overflow.
        QCOMPARE(mid.levelProgress(), 0.0);
        mid.level = std::numeric_limits<qint64>::min();
        QCOMPARE(mid.levelProgress(), 0.0);
    }

    // 6,000,000,000 loaded plus 10 + 2 gives 6,000,000,012, beyond 32 bits. The level is capped at
    // 9999 even though pointsThroughLevel(9999) is below this total.
    void pointsAndLevelIn64Bits()
    {
        PreferenceStore store(path());
        test::await(store.setString("gamification_state", "{\"totalPoints\":6000000000,\"level\":1}"));
        GamificationService points(store, clock());
        test::await(points.recordSession(1));
        QCOMPARE(points.state().totalPoints, Q_INT64_C(6000000012));
        QCOMPARE(points.state().level, 9999); // stops rising
    }

    // daily_8 needs 8 hours in one session, so two 4-hour sessions on the same day do not unlock
    // it. A 1000-hour session unlocks five at once, and the last of them heads the recent list.
    void achievementRules()
    {
        PreferenceStore store(path());
        {
            GamificationService points(store, clock());
            QCOMPARE(test::await(points.recordSession(8.0)), QStringList({ "first_hour", "daily_8" }));
        }
        // fresh.json and big.json give the next two services empty stores of their own.
        QFile::remove(path());
        PreferenceStore fresh(m_dir.filePath("fresh.json"));
        GamificationService twoHalves(fresh, clock());
        test::await(twoHalves.recordSession(4.0));
        QVERIFY(!test::await(twoHalves.recordSession(4.0)).contains("daily_8"));

        PreferenceStore big(m_dir.filePath("big.json"));
        GamificationService marathon(big, clock());
        QCOMPARE(test::await(marathon.recordSession(1000)), QStringList({ "first_hour", "daily_8", "week_40", "hours_100", "hours_500" }));
        QCOMPARE(marathon.state().recentAchievements.first(), QStringLiteral("hours_500"));
        QVERIFY(!marathon.state().unlockedAchievements.contains("productivity_90"));
        QVERIFY(test::await(marathon.recordSession(1000)).isEmpty()); // never unlocked twice
    }

    // Ten stored ids fill the recent list. first_hour goes to the front and old_9, the last, falls
    // off, while the unlocked list grows to 11.
    void recentListKeepsTen()
    {
        PreferenceStore store(path());
        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten.append(QStringLiteral("old_%1").arg(i));
        const QString list = QStringLiteral("[\"") + ten.join("\",\"") + QStringLiteral("\"]");
        test::await(
            store.setString("gamification_state", QStringLiteral("{\"unlockedAchievements\":%1,\"recentAchievements\":%1}").arg(list)));
        GamificationService points(store, clock());
        test::await(points.recordSession(1.5));
        QCOMPARE(points.state().recentAchievements.size(), 10);
        QCOMPARE(points.state().recentAchievements.first(), QStringLiteral("first_hour"));
        QCOMPARE(points.state().recentAchievements.last(), QStringLiteral("old_8"));
        QCOMPARE(points.state().unlockedAchievements.size(), 11);
    }

    // The catalogue has nine entries ending with productivity_90. findAchievement gives a value
    // that tests false for an unknown id, and the category text is the enum's type name and value
    // joined by a dot.
    void catalogue()
    {
        QCOMPARE(achievementCatalogue().size(), 9);
        QCOMPARE(achievementCatalogue().last().id, QStringLiteral("productivity_90"));
        QCOMPARE(GamificationService::findAchievement("streak_7")->title, QStringLiteral("On Fire"));
        QVERIFY(!GamificationService::findAchievement("nope"));
        QCOMPARE(achievementCategoryText(AchievementCategory::milestones), QStringLiteral("AchievementCategory.milestones"));
    }

    // Zero and negative hours return no ids, leave the default state and write no key at all.
    void nonPositiveHoursChangeNothing()
    {
        PreferenceStore store(path());
        GamificationService points(store, clock());
        QVERIFY(test::await(points.recordSession(0)).isEmpty());
        QVERIFY(test::await(points.recordSession(-2)).isEmpty());
        QCOMPARE(points.state(), GamificationState {});
        QVERIFY(!store.contains("gamification_state"));
    }

    // Missing fields keep their defaults, and a null streak reads as 0. The stored multiplier is
    // not taken: 99.0 loads as 10.0. A field of the wrong type makes the whole load fail with a
    // log line, which leaves the initial state.
    void storedStateLoadsAndDamageLeavesTheInitialState()
    {
        PreferenceStore store(path());
        test::await(
            store.setString("gamification_state", "{\"totalPoints\":250,\"level\":2,\"pointsMultiplier\":99.0,\"currentStreak\":null}"));
        {
            GamificationService points(store, clock());
            QCOMPARE(points.state().totalPoints, 250);
            QCOMPARE(points.state().level, 2);
            QCOMPARE(points.state().pointsMultiplier, 10.0);
            QCOMPARE(points.state().currentStreak, 0);
        }
        test::await(store.setString("gamification_state", "{\"totalPoints\":\"many\"}"));
        test::LogCapture logs;
        GamificationService damaged(store, clock());
        QCOMPARE(damaged.state(), GamificationState {});
        QVERIFY(logs.containsPart("[GamificationService] Load error: "));
    }

    // blocker is a plain file, so the store's path under it cannot become a directory and the save
    // fails. The session still counts in memory: 2 h gives 20 + 2 = 22 points.
    void failedSaveIsLoggedAndKeepsTheState()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferenceStore store(dir.filePath("blocker/preferences.json"));
        GamificationService points(store, clock());
        test::LogCapture logs;
        QCOMPARE(test::await(points.recordSession(2)), QStringList({ "first_hour" }));
        QVERIFY(logs.containsPart("[GamificationService] Save error: "));
        QCOMPARE(points.state().totalPoints, 22);
    }
};

QTEST_GUILESS_MAIN(TestGamificationService)
#include "test_gamification_service.moc"
