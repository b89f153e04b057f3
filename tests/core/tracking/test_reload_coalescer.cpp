// Reloads of one list asked for close together: the first at once, the rest
// of its window as one at the window's end, other lists apart.
#include "core/tracking/reload_coalescer.h"

#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

class TestReloadCoalescer : public QObject {
    Q_OBJECT

private slots:
    void aBurstIsTheFirstReloadAndOneAtTheWindowsEnd()
    {
        ReloadCoalescer reloads(80ms);
        QStringList done;
        for (int i = 0; i < 300; ++i) {
            reloads.request("projects", [&done, i] { done << QStringLiteral("projects %1").arg(i); });
        }
        reloads.request("tasks:p1", [&done] { done << QStringLiteral("tasks"); });
        QCOMPARE(done, QStringList({ "projects 0", "tasks" }));
        QTRY_COMPARE(done, QStringList({ "projects 0", "tasks", "projects 299" })); // the latest one asked for
        QTest::qWait(200);
        QCOMPARE(done.size(), 3);

        // A window without a request ends it: the next request runs at once.
        reloads.request("projects", [&done] { done << QStringLiteral("later"); });
        QCOMPARE(done.last(), QStringLiteral("later"));
    }

    void aBurstLongerThanTheWindowStaysCoalesced()
    {
        ReloadCoalescer reloads(60ms);
        int done = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) {
            reloads.request("entries", [&done] { ++done; });
            QTest::qWait(5);
        }
        QTRY_VERIFY(done >= 2);
        QVERIFY2(done <= 7, qPrintable(QString::number(done))); // one per window, not one per request
    }
};

QTEST_GUILESS_MAIN(TestReloadCoalescer)
#include "test_reload_coalescer.moc"
