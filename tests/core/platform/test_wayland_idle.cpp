// Idle time on Wayland compositors that only notify: the idle clock kept from
// their "idled" and "resumed" events (on an injected steady clock), and the
// idle source where no compositor answers.
#include "support/await.h"

#include "core/platform/idle_time/idle_clock.h"
#include "core/platform/idle_time/linux/wayland_idle_time_source.h"
#include "core/platform/linux/wayland/wayland_connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

class TestWaylandIdle : public QObject {
    Q_OBJECT

private slots:
    void idleClockFollowsTheNotifications_data()
    {
        // Steps: "i" idled, "r" resumed, "+N" N ms pass, "=N" the reading is N.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("input within the threshold reads 0") << QStringList { "=0", "+900", "=0" };
        QTest::newRow("idled counts from the last input") << QStringList { "+1000", "i", "=1000", "+4000", "=5000" };
        QTest::newRow("resumed reads 0 at once") << QStringList { "+1000", "i", "+60000", "=61000", "r", "=0", "+500", "=0" };
        QTest::newRow("a second quiet spell counts anew")
            << QStringList { "+1000", "i", "+3000", "r", "+200", "+1000", "i", "+2000", "=3000" };
        QTest::newRow("a repeated idled keeps the first") << QStringList { "+1000", "i", "+5000", "i", "=6000" };
        QTest::newRow("resumed without idled stays 0") << QStringList { "r", "+3000", "=0" };
    }

    void idleClockFollowsTheNotifications()
    {
        QFETCH(QStringList, steps);
        std::chrono::milliseconds now { 123456 };
        IdleClock clock(IdleClock::kThreshold, [&now] { return now; });
        for (const QString& step : steps) {
            if (step == QLatin1String("i")) {
                clock.idled();
            } else if (step == QLatin1String("r")) {
                clock.resumed();
            } else if (step.startsWith(u'+')) {
                now += std::chrono::milliseconds(step.mid(1).toInt());
            } else {
                QCOMPARE(clock.idleMilliseconds(), step.mid(1).toULongLong());
            }
        }
    }

    // No compositor at the named socket: idle time is unknown and says why,
    // at once and without waiting for any time-out.
    void noCompositorMeansNotAvailable()
    {
        qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit());
        auto connection = std::make_shared<WaylandConnection>(QStringLiteral("no-such-compositor-socket"), 60s);
        WaylandIdleTimeSource source(connection);
        QVERIFY(!source.idleMilliseconds());
        QElapsedTimer took;
        took.start();
        test::await(source.check());
        QVERIFY(took.elapsed() < 5000);
        QCOMPARE(source.status().state(), FacilityState::NotAvailable);
        QVERIFY2(source.status().reason().contains(QStringLiteral("could not be opened")), qPrintable(source.status().reason()));
        QVERIFY(source.inputCountStatus().isNotAvailable());
        QVERIFY(!source.idleMilliseconds());
    }
};

QTEST_GUILESS_MAIN(TestWaylandIdle)
#include "test_wayland_idle.moc"
