// The tray's texts, pictures and menu per state, its entries' actions and
// clicks; the power service's idempotence and failure handling.
#include "support/fakes/fake_keep_awake.h"
#include "support/fakes/fake_tray_icon.h"
#include "support/log_capture.h"

#include "core/container/container.h"
#include "core/services/desktop/power_service.h"
#include "core/services/desktop/tray_service.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

namespace {

// Separator between the app name and the status in tooltips and status texts: an em dash with a
// space on each side.
const QString kDash = QStringLiteral(" \u2014 ");

// Couples a fake tray icon to a TrayService whose five callbacks only append their names to
// actions, so a test sees which callback a click reached. The directory does not exist, so picture
// paths stay in the relative assets/ form.
struct TrayRig {
    test::FakeTrayIcon icon;
    QStringList actions;
    // Members are initialised in declaration order, so icon and actions already exist when tray is
    // built from them.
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
        // init creates the icon and fills its title, tooltip, picture and menu for the idle state.
        rig.tray.init();
        QVERIFY(rig.icon.created);
        QCOMPARE(rig.icon.title, QStringLiteral("Talvo Rododav"));
        QCOMPARE(rig.icon.toolTip, QStringLiteral("Talvo Rododav") + kDash + QStringLiteral("Not tracking"));
        QCOMPARE(rig.icon.iconPath, QStringLiteral("assets/tray_idle.ico"));
        // The first entry is the bracketed status text; each "-" marks a separator.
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
        // With a project the status is "Tracking <project>", the dash and the elapsed time;
        // without one the name is empty, leaving "Tracking " before the dash.
        QTest::newRow("tracking") << int(TrayState::tracking) << "Website" << QStringLiteral("Tracking Website") + kDash + "01:02:03"
                                  << "tray_tracking.ico" << QStringList { "Pause", "Stop Timer" };
        QTest::newRow("tracking without a project")
            << int(TrayState::tracking) << "<none>" << QStringLiteral("Tracking ") + kDash + "01:02:03"
            << "tray_tracking.ico" << QStringList { "Pause", "Stop Timer" };
        // Paused and idle show no elapsed time, and idle ignores the project entirely.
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
        // The menu keeps the same frame in every state; only the session entries between "Show
        // App" and "Settings" change.
        const QStringList expected
            = QStringList { "[" + status + "]", "-", "Show App", "-" } + sessionEntries + QStringList { "-", "Settings", "-", "Quit" };
        QCOMPARE(rig.icon.menuText(), expected);
    }

    void entriesAct_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("action");
        // Start Timer and Stop Timer both reach toggleTimer, Pause and Resume both reach
        // togglePause: the entry text follows the state, the callback does not.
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
        QVERIFY(rig.icon.trigger(entry));
        // Exactly one callback fires, the one belonging to this entry.
        QCOMPARE(rig.actions, QStringList { action });
    }

    void onlyALeftClickShowsTheWindow()
    {
        TrayRig rig;
        rig.tray.init();
        // Right, double and middle clicks must not call any action.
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
        // An empty file is enough; only its presence under data/rododav/assets inside the given
        // directory is checked.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data/rododav/assets")));
        QFile file(dir.filePath(QStringLiteral("data/rododav/assets/tray_paused.ico")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        test::FakeTrayIcon icon;
        TrayService tray(icon, {}, dir.path());
        QCOMPARE(tray._iconPathForState(TrayState::paused), dir.filePath(QStringLiteral("data/rododav/assets/tray_paused.ico")));
        // No tracking picture exists there, so that state falls back to the relative assets path.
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
        // Given the bin directory, the service finds the picture under share/talvo-rododav/assets
        // beside it in the prefix.
        TrayService tray(icon, {}, prefix.filePath(QStringLiteral("bin")));
        QCOMPARE(tray._iconPathForState(TrayState::idle), prefix.filePath(QStringLiteral("share/talvo-rododav/assets/tray_idle.ico")));
    }

    void providerRaisesTheRequestCounters()
    {
        Container container;
        // Overridden before the tray service is read, so the service is built around the fake
        // instead of a real tray icon.
        container.overrideWith(trayIconProvider, [](Container&) { return std::make_unique<test::FakeTrayIcon>(); });
        TrayService& tray = container.read(trayServiceProvider);
        tray.init();
        tray.updateState(TrayState::tracking, QStringLiteral("P"), QStringLiteral("00:00:05"));
        // The cast holds because the override above makes this provider return a FakeTrayIcon.
        auto& icon = static_cast<test::FakeTrayIcon&>(container.read(trayIconProvider));
        RequestCounter& pause = container.read(pauseToggleRequestProvider);
        RequestCounter& timerToggle = container.read(timerToggleRequestProvider);
        QVERIFY(icon.trigger(QStringLiteral("Pause")));
        QCOMPARE(pause.value(), 1);
        // Each entry raises only its own request counter by one; Stop Timer leaves the pause
        // counter at 1.
        QVERIFY(icon.trigger(QStringLiteral("Stop Timer")));
        QCOMPARE(timerToggle.value(), 1);
        QCOMPARE(pause.value(), 1);
    }

    void powerIsIdempotent()
    {
        test::FakeKeepAwake backend;
        PowerService power(backend);
        test::LogCapture log;
        // With nothing prevented, allowSleep does not reach the backend at all.
        power.allowSleep(); // nothing to undo
        QVERIFY(backend.calls.isEmpty());
        power.preventSleep();
        // A second prevent while already preventing is dropped, so the backend records one
        // "prevent".
        power.preventSleep();
        QCOMPARE(backend.calls, QStringList { "prevent" });
        QVERIFY(power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Sleep prevention enabled")));
        power.allowSleep();
        power.allowSleep();
        QCOMPARE(backend.calls, (QStringList { "prevent", "allow" }));
        QVERIFY(!power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Sleep prevention disabled")));
    }

    void failedKeepAwakeLeavesTheMarkOff()
    {
        test::FakeKeepAwake backend;
        // refuse makes the fake backend fail; PowerService logs the failure with the reason
        // "refused by the desktop".
        backend.refuse = true;
        PowerService power(backend);
        test::LogCapture log;
        power.preventSleep();
        QVERIFY(!power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Failed to prevent sleep: refused by the desktop")));
        QVERIFY(!log.containsPart(QStringLiteral("Sleep prevention enabled")));
        backend.refuse = false;
        power.preventSleep(); // tried again
        // A failed attempt leaves the mark off, so the next preventSleep reaches the backend again
        // and this time succeeds.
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
        // A refused restore keeps the mark on, so the later allowSleep still reaches the backend
        // and clears it.
        QVERIFY(power.isPreventingSleep());
        QVERIFY(log.contains(QStringLiteral("[PowerService] Failed to restore sleep: refused by the desktop")));
        backend.refuse = false;
        power.allowSleep();
        QVERIFY(!power.isPreventingSleep());
    }
};

QTEST_GUILESS_MAIN(TestTrayPower)
#include "test_tray_power.moc"
