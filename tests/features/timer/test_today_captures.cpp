// Today's screenshots and activity for the summary: the app's own uploads of
// today (live or replayed) of one person in one organisation, kept across a
// restart; another person, another organisation or another day starts at 0,
// and each identity scope counts only its own person's uploads and goes
// with the scope.
#include "core/storage/preference_store.h"
#include "core/wiring/screenshot_uploads.h"
#include "features/timer/today_captures.h"
#include "support/await.h"
#include "support/test_identity.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

class TestTodayCaptures : public QObject {
    Q_OBJECT

    // Noon of a local day, so a zone never moves it to another date.
    static QDateTime at(int day, int hour = 12) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::LocalTime); }

private slots:
    void countsTodaysUploadsOfItsPerson()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("prefs.json");
        QDateTime now = at(10);
        const RowOwner owner { "user_1", "org_1" };
        const Clock clock = [&now] { return Instant::fromDateTime(now); };
        {
            PreferenceStore store(file);
            TodayCaptures captures(store, owner, clock);
            QCOMPARE(captures.count(), 0);
            QCOMPARE(captures.activityPercent(), std::nullopt);
            QSignalSpy changed(&captures, &TodayCaptures::changed);
            captures.recordUpload(owner, at(10, 9), 98);
            captures.recordUpload(owner, at(10, 10), 100);
            captures.recordUpload(owner, at(10, 11), 99);
            captures.recordUpload(owner, at(9, 17), 10); // yesterday's capture, replayed today
            captures.recordUpload(RowOwner { "user_2", "org_1" }, at(10, 11), 10); // someone else's
            captures.recordUpload(RowOwner { "user_1", "org_2" }, at(10, 11), 10); // the same person elsewhere
            captures.recordUpload(std::nullopt, at(10, 11), 10);
            QCOMPARE(changed.count(), 3);
            QCOMPARE(captures.count(), 3);
            QCOMPARE(captures.activityPercent(), std::optional<int>(99));
            await(store.flush());
        }
        // A restart keeps the day; the other organisation has its own.
        PreferenceStore store(file);
        TodayCaptures captures(store, owner, clock);
        QCOMPARE(captures.count(), 3);
        QCOMPARE(captures.activityPercent(), std::optional<int>(99));
        QCOMPARE(TodayCaptures(store, RowOwner { "user_1", "org_2" }, clock).count(), 0);
        // Another day: nothing yet.
        now = at(11);
        QCOMPARE(captures.count(), 0);
        QCOMPARE(captures.activityPercent(), std::nullopt);
        captures.recordUpload(owner, at(11, 8), 41);
        QCOMPARE(captures.count(), 1);
        QCOMPARE(captures.activityPercent(), std::optional<int>(41));
    }

    // The scope's own count hears every upload and keeps its person's; the
    // next person's scope starts without the previous person's.
    void eachScopeCountsItsOwnPerson()
    {
        QTemporaryDir folder;
        Container container;
        container.overrideWith(
            preferenceStoreProvider, [&folder](Container&) { return std::make_unique<PreferenceStore>(folder.filePath("prefs.json")); });
        container.overrideWith(screenshotUploadsProvider, [](Container&) { return std::make_unique<ScreenshotUploads>(); });
        TestIdentity identity(container);
        ScreenshotUploads& uploads = container.read(screenshotUploadsProvider);
        const QDateTime now = QDateTime::currentDateTime();
        QPointer<TodayCaptures> first = &identity.scope().read(todayCapturesProvider);
        uploads.note(RowOwner { "user_1", "org_1" }, now, 80);
        uploads.note(RowOwner { "user_2", "org_1" }, now, 20);
        QCOMPARE(first->count(), 1);
        QCOMPARE(first->activityPercent(), std::optional<int>(80));

        identity.set("user_2", "org_1");
        QVERIFY(!first);
        TodayCaptures& second = identity.scope().read(todayCapturesProvider);
        QCOMPARE(second.count(), 0);
        uploads.note(RowOwner { "user_2", "org_1" }, now, 20);
        QCOMPARE(second.count(), 1);
        QCOMPARE(second.activityPercent(), std::optional<int>(20));
        identity.signOut();
        await(container.read(preferenceStoreProvider).flush());
    }
};

QTEST_GUILESS_MAIN(TestTodayCaptures)
#include "test_today_captures.moc"
