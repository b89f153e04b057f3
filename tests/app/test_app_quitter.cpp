/*
 * Tests the quit sequence. AppQuitter is built with a close task, a destroy callback, an exit
 * callback and fake one-shot timers, so its time-out can be stepped by hand. Each case calls
 * quitApp, then checks how often destroy and exit ran, with which code and exit path, and whether
 * a timer is still pending. In the cases shown, a close that finishes at once gives Orderly, and a
 * close that hangs or throws gives Abandon. Every case exits with code 0, and exit runs once
 * however many requests or late closes follow. The last case checks that the window-state bridge
 * reads and writes the same cells as the container's providers.
 */
#include "app/app_quitter.h"
#include "app/window_state_bridge.h"
#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/wiring/window_state.h"
#include "support/fakes/fake_one_shot_timers.h"
#include "support/gate.h"
#include "support/log_capture.h"

#include <QTest>

#include <stdexcept>

using namespace rododav;
using namespace std::chrono_literals;

namespace {
// Records the arguments of the last exit callback and counts its calls; -1 marks a code that was
// never set.
struct Exit {
    int code = -1;
    AppQuitter::ExitPath path = AppQuitter::ExitPath::Orderly;
    int calls = 0;
};
} // namespace

class TestAppQuitter : public QObject {
    Q_OBJECT

private slots:
    void closeThatFinishesQuitsAtOnce()
    {
        test::FakeOneShotTimers timers;
        Exit exit;
        int destroyed = 0;
        bool closed = false;
        AppQuitter quitter(
            [&]() -> QCoro::Task<> {
                closed = true;
                co_return;
            },
            [&] { ++destroyed; },
            [&](int code, AppQuitter::ExitPath path) {
                // Counting through exit.calls + 1 lets a case prove that a later request, or a
                // late close, did not call exit a second time.
                exit = { code, path, exit.calls + 1 };
            },
            &timers);
        // The close coroutine completes without suspending, so the whole sequence runs inside this
        // call and no time-out timer is left pending.
        quitter.quitApp();
        QVERIFY(closed);
        QCOMPARE(destroyed, 1);
        QCOMPARE(exit.calls, 1);
        QCOMPARE(exit.code, 0);
        QCOMPARE(exit.path, AppQuitter::ExitPath::Orderly);
        QCOMPARE(timers.pendingCount(), std::size_t(0));
        quitter.quitApp(); // a second request changes nothing
        QCOMPARE(exit.calls, 1);
    }

    void withoutADatabaseTheRealCloseFinishesAtOnce()
    {
        test::FakeOneShotTimers timers;
        Exit exit;
        int destroyed = 0;
        // The test relies on closeDatabase completing at once when no database is open here, so
        // the path is Orderly, as with the scripted close above.
        AppQuitter quitter([] { return AppDatabase::closeDatabase(); }, [&] { ++destroyed; },
            [&](int code, AppQuitter::ExitPath path) {
                exit = { code, path, exit.calls + 1 };
            },
            &timers);
        quitter.quitApp();
        QCOMPARE(destroyed, 1);
        QCOMPARE(exit.code, 0);
        QCOMPARE(exit.path, AppQuitter::ExitPath::Orderly);
    }

    void closeThatHangsIsAbandonedAfterTwoSeconds()
    {
        test::FakeOneShotTimers timers;
        Exit exit;
        int destroyed = 0;
        test::LogCapture logs;
        test::Gate closing; // a close that hangs until it opens
        // The task from closing.wait() stays pending until closing.open(), so only the timer can
        // end the quit.
        AppQuitter quitter([&closing] { return closing.wait(); }, [&] { ++destroyed; },
            [&](int code, AppQuitter::ExitPath path) {
                exit = { code, path, exit.calls + 1 };
            },
            &timers);
        quitter.quitApp();
        // 1999 ms plus 1 ms pins the time-out at exactly 2000 ms: one millisecond early nothing
        // has run, and at the boundary both callbacks fire.
        timers.advance(1999ms);
        QCOMPARE(destroyed, 0);
        QCOMPARE(exit.calls, 0);
        timers.advance(1ms);
        QCOMPARE(destroyed, 1);
        QCOMPARE(exit.calls, 1);
        QCOMPARE(exit.code, 0);
        QCOMPARE(exit.path, AppQuitter::ExitPath::Abandon);
        QVERIFY(logs.contains("[App] Database close timed out; quitting anyway"));
        closing.open(); // a close that comes back after the time-out changes nothing
        QCOMPARE(destroyed, 1);
        QCOMPARE(exit.calls, 1);
    }

    void failuresOnTheWayStillExitWithZero()
    {
        test::FakeOneShotTimers timers;
        Exit exit;
        AppQuitter quitter(
            []() -> QCoro::Task<> {
                // The throw comes before co_return, so the close task fails on its first run; the
                // destroy callback throws too, and quitApp must still reach exit.
                throw std::runtime_error("disk gone");
                co_return;
            },
            [] { throw std::runtime_error("no window"); },
            [&](int code, AppQuitter::ExitPath path) {
                exit = { code, path, exit.calls + 1 };
            },
            &timers);
        quitter.quitApp();
        QCOMPARE(exit.calls, 1);
        QCOMPARE(exit.code, 0);
        QCOMPARE(exit.path, AppQuitter::ExitPath::Abandon); // the database worker may still run
        // Advancing well past the 2 s time-out checks that the abandon timer does not call exit
        // again.
        timers.advance(5s);
        QCOMPARE(exit.calls, 1);
    }

    // The QML face of the window cells shares them with C++.
    void windowStateBridgeSharesTheCells()
    {
        Container c;
        WindowStateBridge& bridge = c.read(windowStateBridgeProvider);
        int stops = 0;
        QObject::connect(&bridge, &WindowStateBridge::stopRequested, [&] { ++stops; });
        // The provider's request and the bridge's requestStop bump the same cell, so stopRequested
        // fires twice and stopRequest reads 2.
        c.read(stopRequestProvider).request();
        bridge.requestStop();
        QCOMPARE(stops, 2);
        QCOMPARE(bridge.stopRequest(), 2);

        // Writes go both ways: bridge setters land in provider cells, and provider writes show in
        // bridge getters.
        bridge.setMiniMode(true);
        QCOMPARE(c.read(miniModeProvider).value(), true);
        c.read(normalWindowSizeProvider).set(QSize(400, 700));
        QCOMPARE(bridge.normalWindowSize(), QSize(400, 700));
        bridge.requestTimerToggle();
        QCOMPARE(c.read(timerToggleRequestProvider).value(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAppQuitter)
#include "test_app_quitter.moc"
