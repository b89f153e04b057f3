// The tray's texts, pictures and menu per state, its entries' actions and
// clicks; the power service's idempotence and failure handling.
#include "support/fakes/fake_keep_awake.h"
#include "support/fakes/fake_one_shot_timers.h"
#include "support/fakes/fake_tray_icon.h"
#include "support/log_capture.h"

#include "core/container/container.h"
#include "core/platform/tray/tray_host.h"
#include "core/services/desktop/power_service.h"
#include "core/services/desktop/tray_service.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

namespace {

// Separator between the tray's text parts: after the app name and between the project and the
// elapsed time.
const QString kDash = QStringLiteral(" \u2014 ");

// Each callback appends its action's name, so a test sees exactly which actions ran and how often.
// The callbacks capture this, so a rig must stay where it is built. The directory "/nonexistent"
// holds no pictures, so icon paths fall back to the relative "assets/" form.
struct TrayRig {
    test::FakeTrayIcon icon;
    QStringList actions;
    TrayService tray { icon,
        TrayActions { [this] { actions << "show"; }, [this] { actions << "settings"; }, [this] { actions << "quit"; },
            [this] { actions << "toggleTimer"; }, [this] { actions << "togglePause"; } },
        QStringLiteral("/nonexistent") };
};

} // namespace

class TestTrayPower : public QObject {
    Q_OBJECT

private slots:
    void initialIcon()
    {
        TrayRig rig;
        // init creates the icon in the idle state, before any updateState.
        rig.tray.init();
        QVERIFY(rig.icon.created);
        QCOMPARE(rig.icon.title, QStringLiteral("Talvo Rododav"));
        QCOMPARE(rig.icon.toolTip, QStringLiteral("Talvo Rododav") + kDash + QStringLiteral("Not tracking"));
        QCOMPARE(rig.icon.iconPath, QStringLiteral("assets/tray_idle.ico"));
        // "-" stands for a separator; the bracketed status line comes first.
        QCOMPARE(
            rig.icon.menuText(), (QStringList { "[Not tracking]", "-", "Show App", "-", "Start Timer", "-", "Settings", "-", "Quit" }));
    }

    void states_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("project"); // "<none>": not given
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("sessionEntries");
        QTest::newRow("tracking") << int(TrayState::tracking) << "Website" << QStringLiteral("Tracking Website") + kDash + "01:02:03"
                                  << "tray_tracking.ico" << QStringList { "Pause", "Stop Timer" };
        // Without a project the text keeps the space after "Tracking", before the dash.
        QTest::newRow("tracking without a project")
            << int(TrayState::tracking) << "<none>" << QStringLiteral("Tracking ") + kDash + "01:02:03"
            << "tray_tracking.ico" << QStringList { "Pause", "Stop Timer" };
        // Paused shows no time, though one is passed to updateState.
        QTest::newRow("paused hides the elapsed time") << int(TrayState::paused) << "Website"
                                                       << "Paused Website"
                                                       << "tray_paused.ico" << QStringList { "Resume", "Stop Timer" };
        QTest::newRow("idle") << int(TrayState::idle) << "Website"
                              << "Not tracking"
                              << "tray_idle.ico" << QStringList { "Start Timer" };
    }
    void states()
    {
        QFETCH(int, state);
        QFETCH(QString, project);
        QFETCH(QString, status);
        QFETCH(QString, picture);
        QFETCH(QStringList, sessionEntries);
        TrayRig rig;
        rig.tray.init();
        rig.tray.updateState(
            TrayState(state), project == "<none>" ? std::nullopt : std::optional<QString>(project), QStringLiteral("01:02:03"));
        QCOMPARE(rig.tray.statusText(), status);
        QCOMPARE(rig.icon.toolTip, QStringLiteral("Talvo Rododav") + kDash + status);
        QCOMPARE(rig.icon.iconPath, QStringLiteral("assets/") + picture);
        const QStringList expected
            = QStringList { "[" + status + "]", "-", "Show App", "-" } + sessionEntries + QStringList { "-", "Settings", "-", "Quit" };
        QCOMPARE(rig.icon.menuText(), expected);
    }

    // The timer screen tells the tray of changes only; the clock it hands
    // over is read when the menu opens, so the menu shows the time of that
    // moment. Without a running clock, opening the menu changes nothing.
    void theMenuShowsTheTimeItOpensAt_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("clockGiven");
        QTest::addColumn<QString>("label");
        QTest::newRow("tracking") << int(TrayState::tracking) << true << QStringLiteral("Tracking Website") + kDash + "00:00:05";
        QTest::newRow("tracking without a clock")
            << int(TrayState::tracking) << false << QStringLiteral("Tracking Website") + kDash + "00:00:00";
        QTest::newRow("paused") << int(TrayState::paused) << true << "Paused Website";
        QTest::newRow("idle") << int(TrayState::idle) << true << "Not tracking";
    }
    void theMenuShowsTheTimeItOpensAt()
    {
        QFETCH(int, state);
        QFETCH(bool, clockGiven);
        QFETCH(QString, label);
        TrayRig rig;
        rig.tray.init();
        // Captured by reference, so the value set after updateState is what the menu reads when it
        // opens.
        QString clock = QStringLiteral("00:00:00");
        std::function<QString()> readClock;
        if (clockGiven) {
            readClock = [&clock] { return clock; };
        }
        rig.tray.updateState(TrayState(state), QStringLiteral("Website"), clock, readClock);
        clock = QStringLiteral("00:00:05");
        // Counts menu rebuilds from here: only a changed label rebuilds it, so just the tracking
        // row with a clock adds one; without a clock the label stays at 00:00:00.
        const int updates = rig.icon.menuUpdates;
        QCOMPARE(rig.icon.openMenu().constFirst(), "[" + label + "]");
        QCOMPARE(rig.icon.toolTip, QStringLiteral("Talvo Rododav") + kDash + label);
        QCOMPARE(rig.icon.menuUpdates, updates + (label.endsWith("00:00:05") ? 1 : 0));
        // Opened again in the same second: nothing to change.
        rig.icon.openMenu();
        QCOMPARE(rig.icon.menuUpdates, updates + (label.endsWith("00:00:05") ? 1 : 0));
    }

    // The tooltip follows the clock at a modest rate, only while tracking
    // and while a tray host shows the icon.
    void theTooltipFollowsTheClockWhileTheIconIsShown()
    {
        test::FakeTrayIcon icon;
        test::FakeOneShotTimers timers;
        // A host that reports the icon as shown until set says otherwise.
        FixedTrayHost host(true);
        // Fake timers drive time by hand; 10s is the tooltip refresh interval.
        TrayService tray(icon, {}, QStringLiteral("/nonexistent"), &host, &timers, 10s);
        tray.init();
        // No refresh runs before anything is tracked.
        QVERIFY(!tray.isRefreshingToolTip());
        int seconds = 0;
        const auto clock = [&seconds] { return QStringLiteral("00:00:%1").arg(seconds, 2, 10, QLatin1Char('0')); };
        tray.updateState(TrayState::tracking, QStringLiteral("Website"), clock(), clock);
        const QString tip = QStringLiteral("Talvo Rododav") + kDash + QStringLiteral("Tracking Website") + kDash;
        seconds = 9;
        // Nine seconds in, the 10 s refresh has not fired, so the tooltip keeps the time passed to
        // updateState.
        timers.advance(9s);
        QCOMPARE(icon.toolTip, tip + "00:00:00");
        seconds = 10;
        // At 10 s the refresh fires and reads the clock.
        timers.advance(1s);
        QCOMPARE(icon.toolTip, tip + "00:00:10");
        const int menuUpdates = icon.menuUpdates;

        host.set(false); // nobody sees it
        QVERIFY(!tray.isRefreshingToolTip());
        seconds = 30;
        // While the icon is hidden, 20 s pass without the tooltip changing.
        timers.advance(20s);
        QCOMPARE(icon.toolTip, tip + "00:00:10");
        host.set(true);
        seconds = 40;
        // Shown again, the refresh resumes and reads 00:00:40.
        timers.advance(10s);
        QCOMPARE(icon.toolTip, tip + "00:00:40");
        QCOMPARE(icon.menuUpdates, menuUpdates); // the menu waits until it is opened

        // Pausing with no clock stops the refresh and leaves no timer pending.
        tray.updateState(TrayState::paused, QStringLiteral("Website"), clock(), {});
        QVERIFY(!tray.isRefreshingToolTip());
        QCOMPARE(timers.pendingCount(), std::size_t(0));
    }

    void entriesAct_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("action");
        QTest::newRow("show") << int(TrayState::idle) << "Show App"
                              << "show";
        QTest::newRow("start") << int(TrayState::idle) << "Start Timer"
                               << "toggleTimer";
        QTest::newRow("pause") << int(TrayState::tracking) << "Pause"
                               << "togglePause";
        QTest::newRow("stop while tracking") << int(TrayState::tracking) << "Stop Timer"
                                             << "toggleTimer";
        QTest::newRow("resume") << int(TrayState::paused) << "Resume"
                                << "togglePause";
        QTest::newRow("stop while paused") << int(TrayState::paused) << "Stop Timer"
                                           << "toggleTimer";
        QTest::newRow("settings") << int(TrayState::idle) << "Settings"
                                  << "settings";
        QTest::newRow("quit") << int(TrayState::tracking) << "Quit"
                              << "quit";
    }
    void entriesAct()
    {
        QFETCH(int, state);
        QFETCH(QString, entry);
        QFETCH(QString, action);
        TrayRig rig;
        rig.tray.init();
        rig.tray.updateState(TrayState(state), QStringLiteral("P"), QStringLiteral("00:00:01"));
        // trigger reports whether an entry with that text was found; false would fail before the
        // action check.
        QVERIFY(rig.icon.trigger(entry));
        // Exactly one action ran, the one mapped to the entry.
        QCOMPARE(rig.actions, QStringList { action });
    }

    void onlyALeftClickShowsTheWindow()
    {
        TrayRig rig;
        rig.tray.init();
        // Right, double and middle clicks run no action; only the left click below shows the
        // window.
        rig.icon.activate(TrayActivation::RightClick);
        rig.icon.activate(TrayActivation::DoubleClick);
        rig.icon.activate(TrayActivation::MiddleClick);
        QVERIFY(rig.actions.isEmpty());
        rig.icon.activate(TrayActivation::LeftClick);
        QCOMPARE(rig.actions, QStringList { "show" });
    }

    void pictureNextToTheExecutable()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data/rododav/assets")));
        QFile file(dir.filePath(QStringLiteral("data/rododav/assets/tray_paused.ico")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        test::FakeTrayIcon icon;
        // The picture exists under the data assets folder of the given directory, so the tray uses
        // that absolute path; a picture missing there falls back to the relative assets path.
        TrayService tray(icon, {}, dir.path());
        QCOMPARE(tray._iconPathForState(TrayState::paused), dir.filePath(QStringLiteral("data/rododav/assets/tray_paused.ico")));
        QCOMPARE(tray._iconPathForState(TrayState::tracking), QStringLiteral("assets/tray_tracking.ico"));
    }

    // Installed: the executable in <prefix>/bin, the pictures in <prefix>/share/talvo-rododav/assets.
    void pictureOfAnInstalledExecutable()
    {
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/talvo-rododav/assets")));
        QFile file(prefix.filePath(QStringLiteral("share/talvo-rododav/assets/tray_idle.ico")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        test::FakeTrayIcon icon;
        // The bin folder is given; the picture is found in the share folder beside it.
        TrayService tray(icon, {}, prefix.filePath(QStringLiteral("bin")));
        QCOMPARE(tray._iconPathForState(TrayState::idle), prefix.filePath(QStringLiteral("share/talvo-rododav/assets/tray_idle.ico")));
    }

    void providerRaisesTheRequestCounters()
    {
        Container container;
        // The override makes the provider build a fake, which the static_cast below relies on.
        container.overrideWith(trayIconProvider, [](Container&) { return std::make_unique<test::FakeTrayIcon>(); });
        TrayService& tray = container.read(trayServiceProvider);
        tray.init();
        tray.updateState(TrayState::tracking, QStringLiteral("P"), QStringLiteral("00:00:05"));
        auto& icon = static_cast<test::FakeTrayIcon&>(container.read(trayIconProvider));
        // Each entry raises its own request counter.
        RequestCounter& pause = container.read(pauseToggleRequestProvider);
        RequestCounter& timerToggle = container.read(timerToggleRequestProvider);
        QVERIFY(icon.trigger(QStringLiteral("Pause")));
        QCOMPARE(pause.value(), 1);
        QVERIFY(icon.trigger(QStringLiteral("Stop Timer")));
        QCOMPARE(timerToggle.value(), 1);
        // Stop Timer leaves the pause counter alone.
        QCOMPARE(pause.value(), 1);
    }

    void powerIsIdempotent()
    {
        test::FakeKeepAwake backend;
        PowerService power(backend);
        test::LogCapture log;
        // Never prevented, so allowing sleep makes no backend call.
        power.allowSleep(); // nothing to undo
        QVERIFY(backend.calls.isEmpty());
        power.preventSleep();
        // A second prevent while already preventing reaches no backend, hence a single "prevent".
        power.preventSleep();
        QCOMPARE(backend.calls, QStringList { "prevent" });
        QVERIFY(power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Sleep prevention enabled")));
        power.allowSleep();
        // Likewise the second allow is skipped, so each direction calls the backend once.
        power.allowSleep();
        QCOMPARE(backend.calls, (QStringList { "prevent", "allow" }));
        QVERIFY(!power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Sleep prevention disabled")));
    }

    void failedKeepAwakeLeavesTheMarkOff()
    {
        test::FakeKeepAwake backend;
        // refuse makes the fake backend fail each call.
        backend.refuse = true;
        PowerService power(backend);
        test::LogCapture log;
        power.preventSleep();
        // A refused prevent leaves the mark off and logs the failure instead of the success line.
        QVERIFY(!power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Failed to prevent sleep: refused by the desktop")));
        QVERIFY(!log.containsPart(QStringLiteral("Sleep prevention enabled")));
        backend.refuse = false;
        power.preventSleep(); // tried again
        // Because the mark stayed off, the retry reached the backend again.
        QCOMPARE(backend.calls, (QStringList { "prevent", "prevent" }));
        QVERIFY(power.isPreventingSleep());
    }

    void failedRestoreLeavesTheMarkOn()
    {
        test::FakeKeepAwake backend;
        PowerService power(backend);
        power.preventSleep();
        backend.refuse = true;
        test::LogCapture log;
        power.allowSleep();
        // A refused restore keeps the mark on, so the next allowSleep tries again and then clears
        // it.
        QVERIFY(power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Failed to restore sleep: refused by the desktop")));
        backend.refuse = false;
        power.allowSleep();
        QVERIFY(!power.isPreventingSleep());
    }
};

QTEST_GUILESS_MAIN(TestTrayPower)
#include "test_tray_power.moc"
