/*
 * Checks that SettingsNotifier builds AppSettings from the settings_ keys of a PreferenceStore,
 * falling back to the default one key at a time when a stored value has the wrong type or an
 * unknown value. Other tests check that update applies the new state and emits changed at once,
 * before its save finishes, and then writes every settings key. They also check that overlapping
 * saves end with the later value, that clearAll removes only settings keys, and that a failed save
 * still keeps the new state while the update throws. Each test starts from a missing preferences
 * file in one shared temporary folder.
 */
#include "core/settings/settings_notifier.h"
#include "core/storage/preference_store.h"
#include "support/await.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

class TestSettingsNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every test uses the same file in the shared temporary folder, so init must delete it.
    QString path() const { return m_dir.filePath("preferences.json"); }

private slots:
    // Qt Test runs init before each test slot, so no test sees keys written by an earlier one.
    void init() { QFile::remove(path()); }

    void nothingStoredGivesDefaults()
    {
        PreferenceStore store(path());
        SettingsNotifier notifier(store);
        const AppSettings& s = notifier.state();
        // Besides equality with a default AppSettings, each default is pinned below, so a change
        // to a default value fails here too.
        QCOMPARE(s, AppSettings {});
        QCOMPARE(s.dailyGoalHours, 8.0);
        QCOMPARE(s.weeklyTargetHours, 40.0);
        QCOMPARE(s.idleTimeoutMinutes, 5);
        QCOMPARE(s.idleAction, QStringLiteral("pause"));
        QCOMPARE(s.screenshotIntervalMinutes, 5);
        QCOMPARE(s.pomodoroWorkMinutes, 25);
        QCOMPARE(s.pomodoroShortBreakMinutes, 5);
        QCOMPARE(s.pomodoroLongBreakMinutes, 15);
        QCOMPARE(s.pomodorosBeforeLongBreak, 4);
        QCOMPARE(s.breakReminderEnabled, false);
        QCOMPARE(s.breakReminderIntervalMinutes, 60);
        QCOMPARE(s.endOfDaySummaryEnabled, false);
        QCOMPARE(s.appUsageEnabled, false);
        QCOMPARE(s.urlTrackingEnabled, false);
    }

    void storedValuesLoadAndWrongTypesFallBackPerKey()
    {
        PreferenceStore store(path());
        test::await(store.setInt("settings_dailyGoal", 6)); // a whole number is fine for a decimal field
        test::await(store.setString("settings_weeklyTarget", "lots")); // wrong type: default for this key only
        test::await(store.setDouble("settings_idleTimeout", 7.5)); // fractional for an integer field
        test::await(store.setInt("settings_pomodoroWork", 50));
        // An idle action outside the accepted values falls back to pause, as for a wrong type.
        test::await(store.setString("settings_idleAction", "explode"));
        test::await(store.setBool("settings_endOfDay", true));
        // The text "true" is not a bool, so this field falls back to false and is not parsed.
        test::await(store.setString("settings_appUsage", "true"));

        SettingsNotifier notifier(store);
        const AppSettings& s = notifier.state();
        QCOMPARE(s.dailyGoalHours, 6.0);
        QCOMPARE(s.weeklyTargetHours, 40.0);
        QCOMPARE(s.idleTimeoutMinutes, 5);
        QCOMPARE(s.pomodoroWorkMinutes, 50);
        QCOMPARE(s.idleAction, QStringLiteral("pause"));
        QCOMPARE(s.endOfDaySummaryEnabled, true);
        QCOMPARE(s.appUsageEnabled, false);
    }

    void updateActsOnLoadedSettingsAndWritesEveryKey()
    {
        {
            // The first store is closed at the end of this scope, so the notifier below reads the
            // values from the file, not from an open store.
            PreferenceStore store(path());
            test::await(store.setDouble("settings_dailyGoal", 6.5));
            test::await(store.setString("settings_idleAction", "ask"));
        }
        PreferenceStore store(path());
        SettingsNotifier notifier(store);
        // The spy is attached before update, so the single emission counted below is the one
        // update makes before its save finishes.
        QSignalSpy changed(&notifier, &SettingsNotifier::changed);

        // Right after creation: the update sees the stored values, not the defaults.
        QCoro::Task<> saving = notifier.update([](const AppSettings& s) { return s.copyWith({ .weeklyTargetHours = 30.0 }); });
        QCOMPARE(notifier.state().weeklyTargetHours, 30.0); // at once, before the save finished
        QCOMPARE(notifier.state().dailyGoalHours, 6.5);
        QCOMPARE(changed.count(), 1);
        test::await(std::move(saving));

        PreferenceStore reopened(path());
        QStringList keys = reopened.keys();
        // Fourteen keys, one for each field checked in nothingStoredGivesDefaults, even though
        // only the weekly target changed.
        QCOMPARE(keys.size(), 14);
        QCOMPARE(reopened.getDouble("settings_weeklyTarget").value(), 30.0);
        QCOMPARE(reopened.getDouble("settings_dailyGoal").value(), 6.5);
        QCOMPARE(reopened.getString("settings_idleAction").value(), QStringLiteral("ask"));
        QCOMPARE(reopened.getInt("settings_pomodoroCount").value(), 4);
        QCOMPARE(reopened.getBool("settings_urlTracking").value(), false);
    }

    void overlappingSavesLeaveTheLatestState()
    {
        PreferenceStore store(path());
        SettingsNotifier notifier(store);
        // Both updates start before either is awaited, so the second save overlaps the first; the
        // file must end with 7.0 and not the first save's 5.0.
        QCoro::Task<> first = notifier.update([](const AppSettings& s) { return s.copyWith({ .dailyGoalHours = 5.0 }); });
        QCoro::Task<> second = notifier.update([](const AppSettings& s) { return s.copyWith({ .dailyGoalHours = 7.0 }); });
        test::await(std::move(first));
        test::await(std::move(second));
        PreferenceStore reopened(path());
        QCOMPARE(reopened.getDouble("settings_dailyGoal").value(), 7.0);
    }

    void copyWithKeepsEndOfDaySummary()
    {
        AppSettings s;
        s.endOfDaySummaryEnabled = true;
        // Designated initialisers name only the fields to change; every field left out, such as
        // the end-of-day flag, keeps its current value.
        const AppSettings next = s.copyWith({ .idleAction = QStringLiteral("stop"), .appUsageEnabled = true });
        QCOMPARE(next.endOfDaySummaryEnabled, true);
        QCOMPARE(next.idleAction, QStringLiteral("stop"));
        QCOMPARE(next.appUsageEnabled, true);
    }

    void clearAllRemovesOnlySettingsKeys()
    {
        PreferenceStore store(path());
        test::await(store.setBool("focus_is_active", true));
        test::await(store.setStringList("entry_templates", { "{}" }));
        SettingsNotifier notifier(store);
        test::await(notifier.update([](const AppSettings& s) { return s.copyWith({ .pomodoroWorkMinutes = 45 }); }));
        // An unknown key with the settings_ prefix is added after the update, so clearAll must
        // remove it as well as the known ones.
        test::await(store.setString("settings_unknownExtra", "x"));

        test::await(notifier.clearAll());
        QCOMPARE(notifier.state(), AppSettings {});
        PreferenceStore reopened(path());
        // Only the two keys without the settings_ prefix survive.
        QCOMPARE(reopened.keys(), QStringList({ "entry_templates", "focus_is_active" }));
    }

    void failedSaveKeepsNewStateAndFailsTheUpdate()
    {
        QTemporaryDir dir;
        // An ordinary file named blocker stands where the store's folder must go, so no folder can
        // be created and the save fails.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferenceStore store(dir.filePath("blocker/preferences.json")); // its folder cannot be made
        SettingsNotifier notifier(store);
        QVERIFY_THROWS_EXCEPTION(
            PreferenceStoreError, test::await(notifier.update([](const AppSettings& s) { return s.copyWith({ .dailyGoalHours = 3.0 }); })));
        // The in-memory state still holds the value the failed update set.
        QCOMPARE(notifier.state().dailyGoalHours, 3.0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsNotifier)
#include "test_settings_notifier.moc"
