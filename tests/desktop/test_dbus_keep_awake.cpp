// The D-Bus keep-awake and notification backends against a screen-saver
// service that the test itself puts on the session bus (scripts/test runs the
// suites inside a private session bus), and without any service.
#include "support/await.h"
#include "support/log_capture.h"

#include "core/platform/keep_awake/linux/dbus_keep_awake.h"
#include "core/platform/notifications/linux/dbus_desktop_notifier.h"
#include "core/services/desktop/power_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTest>

using namespace rododav;

// Exported under the ScreenSaver interface; records each call as text and answers Inhibit with the
// fixed cookie 4711, so the test can check that UnInhibit gives back that same cookie.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList calls;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls << QStringLiteral("Inhibit %1: %2").arg(application, reason);
        return 4711;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

// Holds the Inhibit call unanswered until the test replies.
class SlowScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // The held Inhibit call; its type becomes MethodCallMessage once a call has arrived, which is
    // what the test polls for.
    QDBusMessage pending;
    // Builds the late reply carrying the given cookie, which the test sends on the service's own
    // connection.
    QDBusMessage answer(uint cookie) const { return pending.createReply(QVariant::fromValue(cookie)); }

public slots:
    uint Inhibit(const QString&, const QString&)
    {
        // With a delayed reply the returned 0 is not sent; the kept message is answered later
        // through answer().
        setDelayedReply(true);
        pending = message();
        return 0;
    }
    void UnInhibit(uint) {}
};

class TestDBusKeepAwake : public QObject {
    Q_OBJECT

    QDBusConnection noSystemBus() { return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")); }

private slots:
    void initTestCase()
    {
        // Every test needs a session bus; without one the whole suite is skipped rather than
        // failed.
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("no session bus (run through scripts/test)");
        }
    }

    void inhibitsThroughTheScreenSaverAndReleases()
    {
        FakeScreenSaver saver;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Registered on the same session connection the backend is given, so the backend's Inhibit
        // reaches this fake.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        test::LogCapture log;
        DBusKeepAwake keepAwake(bus, noSystemBus());
        test::await(keepAwake.preventSleep());
        // Only the screen-saver cookie is held; the sleep lock stays off because the system bus
        // cannot be reached, as the log records.
        QVERIFY(keepAwake.holdsScreenSaverCookie());
        QVERIFY(!keepAwake.holdsSleepLock());
        QVERIFY(log.contains(QStringLiteral("[PowerService] No system bus: not connected")));
        test::await(keepAwake.allowSleep());
        QVERIFY(!keepAwake.holdsScreenSaverCookie());
        // The application name and reason arrive exactly as shown, and UnInhibit returns the
        // cookie Inhibit handed out.
        QCOMPARE(saver.calls, (QStringList{"Inhibit Talvo Rododav: A tracking session is running", "UnInhibit 4711"}));

        // Unregistering leaves the shared session bus without a screen-saver service for the later
        // tests that expect none.
        bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    void aReplyAfterTheBackendIsGoneIsIgnored()
    {
        // A connection of its own: calls within one connection cannot be
        // answered later.
        QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("slow-saver"));
        SlowScreenSaver saver;
        QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        auto keepAwake = std::make_unique<DBusKeepAwake>(QDBusConnection::sessionBus(), noSystemBus());
        QCoro::Task<> preventing = keepAwake->preventSleep();
        // Waits until the call has reached the service, so the backend is destroyed while its
        // coroutine is still suspended on the reply.
        QTRY_VERIFY(saver.pending.type() == QDBusMessage::MethodCallMessage);
        keepAwake.reset();
        // The capture starts after the reset, so only what happens once the late reply arrives is
        // checked.
        test::LogCapture log;
        QVERIFY(serviceBus.send(saver.answer(4711)));
        // The waiting coroutine resumes on the reply and must end without
        // touching the destroyed backend or reporting a failure.
        QTRY_VERIFY(preventing.isReady());
        test::await(std::move(preventing));
        // Going on to the system-bus inhibitor would read the dead backend.
        QVERIFY(!log.containsPart(QStringLiteral("No system bus")));

        serviceBus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("slow-saver"));
    }

    // With no screen-saver service and no system bus, each of two attempts logs the failure, while
    // the missing inhibitor is reported only on the first.
    void absentServicesAreAFailureSaidOnce()
    {
        test::LogCapture log;
        DBusKeepAwake keepAwake(QDBusConnection::sessionBus(), noSystemBus());
        PowerService power(keepAwake);
        power.preventSleep();
        // isBusy stays true until the backend's attempt has ended; after a failure the preventing
        // mark stays off.
        QTRY_VERIFY(!power.isBusy());
        QVERIFY(!power.isPreventingSleep());
        power.preventSleep();
        QTRY_VERIFY(!power.isBusy());
        QCOMPARE(log.lines().filter(QStringLiteral("[PowerService] No screen-saver inhibitor on the session bus")).size(), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("[PowerService] Failed to prevent sleep: no inhibitor service answered on D-Bus")).size(), 2);
    }

    void notificationsWithoutADaemonSaySoOnce()
    {
        test::LogCapture log;
        DBusDesktopNotifier notifier(QDBusConnection::sessionBus());
        notifier.show(QStringLiteral("Break time"), QStringLiteral("5 minutes"));
        notifier.show(QStringLiteral("Back to work"), QStringLiteral("25 minutes"));
        QTRY_VERIFY(log.containsPart(QStringLiteral("[Notifications] No notification service on the session bus")));
        // A blocking call answers after both earlier replies have arrived.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
        // Lets the queued reply handling run, so both shows' outcomes are logged before counting.
        QCoreApplication::processEvents();
        // Two shows give one log line: the missing daemon is reported only once per notifier.
        QCOMPARE(log.lines().filter(QStringLiteral("[Notifications] No notification service")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDBusKeepAwake)
#include "test_dbus_keep_awake.moc"
