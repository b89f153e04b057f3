// The D-Bus keep-awake and notification backends against a screen-saver
// service that the test itself puts on the session bus, and without any
// service. The bus is the suite's own, with nothing to activate: a
// notification daemon installed on the machine (KDE's, GNOME's) would
// otherwise answer where the test means nobody to be there.
#include "support/await.h"
#include "support/log_capture.h"
#include "support/private_session_bus.h"

#include "core/platform/keep_awake/linux/dbus_keep_awake.h"
#include "core/platform/notifications/linux/dbus_desktop_notifier.h"
#include "core/services/desktop/power_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QTest>

#include <poll.h>
#include <unistd.h>

using namespace rododav;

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
    QDBusMessage pending;
    QDBusMessage answer(uint cookie) const { return pending.createReply(QVariant::fromValue(cookie)); }

public slots:
    uint Inhibit(const QString&, const QString&)
    {
        setDelayedReply(true);
        pending = message();
        return 0;
    }
    void UnInhibit(uint) { }
};

// Forgets every cookie, as a screen saver does after a restart.
class ForgetfulScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public slots:
    uint Inhibit(const QString&, const QString&) { return 17; }
    void UnInhibit(uint cookie)
    {
        sendErrorReply(
            QStringLiteral("org.freedesktop.ScreenSaver.Error.UnknownCookie"), QStringLiteral("cookie %1 is unknown").arg(cookie));
    }
};

// The login manager's inhibitor: hands out the write end of a pipe, so the
// test sees the lock released when every copy of that end is closed.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    int writeEnd = -1;
    QStringList calls;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        calls << QStringLiteral("%1 %2: %3 (%4)").arg(what, who, why, mode);
        return QDBusUnixFileDescriptor(writeEnd);
    }
};

// A notification daemon that refuses while "do not disturb" is on.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    bool refuse = true;
    QStringList shown;
    QStringList senders; // application name, icon and desktop entry of each shown one

public slots:
    uint Notify(const QString& appName, uint, const QString& appIcon, const QString& summary, const QString&, const QStringList&,
        const QVariantMap& hints, int)
    {
        if (refuse) {
            sendErrorReply(QStringLiteral("org.example.Notifications.Error.DoNotDisturb"), QStringLiteral("do not disturb is on"));
            return 0;
        }
        shown << summary;
        senders << QStringList { appName, appIcon, hints.value(QStringLiteral("desktop-entry")).toString() }.join(QLatin1Char('|'));
        return uint(shown.size());
    }
};

class TestDBusKeepAwake : public QObject {
    Q_OBJECT

    QDBusConnection noSystemBus()
    {
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    }

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }

    void inhibitsThroughTheScreenSaverAndReleases()
    {
        FakeScreenSaver saver;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        test::LogCapture log;
        DBusKeepAwake keepAwake(bus, noSystemBus());
        test::await(keepAwake.preventSleep());
        QVERIFY(keepAwake.holdsScreenSaverCookie());
        QVERIFY(!keepAwake.holdsSleepLock());
        QVERIFY(log.contains(QStringLiteral("[PowerService] No system bus: not connected")));
        test::await(keepAwake.allowSleep());
        QVERIFY(!keepAwake.holdsScreenSaverCookie());
        QCOMPARE(saver.calls, (QStringList { "Inhibit Talvo Rododav: A tracking session is running", "UnInhibit 4711" }));

        bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    void aRefusedUnInhibitStillReleasesTheSleepLock()
    {
        // The services live on a connection of their own, which the backend
        // reaches over the (private) session bus as both of its buses.
        QDBusConnection services = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-services"));
        ForgetfulScreenSaver saver;
        FakeLoginManager login;
        int fds[2];
        QCOMPARE(pipe(fds), 0);
        login.writeEnd = fds[1];
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));

        auto writersGone = [&] {
            pollfd readable { fds[0], POLLIN, 0 };
            return poll(&readable, 1, 0) == 1 && (readable.revents & POLLHUP);
        };
        {
            DBusKeepAwake keepAwake(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
            PowerService power(keepAwake);
            test::LogCapture log;
            power.preventSleep();
            QTRY_VERIFY(power.isPreventingSleep());
            QCOMPARE(login.calls, QStringList { "idle:sleep Talvo Rododav: A tracking session is running (block)" });
            QVERIFY(keepAwake.holdsScreenSaverCookie());
            QVERIFY(keepAwake.holdsSleepLock());
            close(fds[1]); // the backend now holds the only write end
            QVERIFY(!writersGone());

            power.allowSleep();
            QTRY_VERIFY(!power.isBusy());
            QVERIFY(!keepAwake.holdsSleepLock());
            QVERIFY(writersGone());
            QVERIFY(!keepAwake.holdsScreenSaverCookie()); // a forgotten cookie is no use to the next session
            QVERIFY(
                log.containsPart(QStringLiteral("[PowerService] The screen saver refused to end the inhibition: cookie 17 is unknown")));
            QVERIFY(!power.isPreventingSleep());

            // The next session asks both services again.
            int again[2];
            QCOMPARE(pipe(again), 0);
            login.writeEnd = again[1];
            power.preventSleep();
            QTRY_VERIFY(power.isPreventingSleep());
            QCOMPARE(login.calls.size(), 2);
            QVERIFY(keepAwake.holdsScreenSaverCookie());
            QVERIFY(keepAwake.holdsSleepLock());
            close(again[0]);
            close(again[1]);
        }
        close(fds[0]);
        services.unregisterService(QStringLiteral("org.freedesktop.login1"));
        services.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-services"));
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
        QTRY_VERIFY(saver.pending.type() == QDBusMessage::MethodCallMessage);
        keepAwake.reset();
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

    void absentServicesAreAFailureSaidOnce()
    {
        test::LogCapture log;
        DBusKeepAwake keepAwake(QDBusConnection::sessionBus(), noSystemBus());
        PowerService power(keepAwake);
        power.preventSleep();
        QTRY_VERIFY(!power.isBusy());
        QVERIFY(!power.isPreventingSleep());
        power.preventSleep();
        QTRY_VERIFY(!power.isBusy());
        QCOMPARE(log.lines().filter(QStringLiteral("[PowerService] No screen-saver inhibitor on the session bus")).size(), 1);
        QCOMPARE(
            log.lines().filter(QStringLiteral("[PowerService] Failed to prevent sleep: no inhibitor service answered on D-Bus")).size(), 2);
    }

    void refusalsArePutAsRefusalsEachTime()
    {
        QDBusConnection services = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
        FakeNotifications daemon;
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon, QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.Notifications")));
        const QString refused = QStringLiteral("[Notifications] The notification service refused the notification: do not disturb is on "
                                               "(org.example.Notifications.Error.DoNotDisturb)");

        test::LogCapture log;
        DBusDesktopNotifier notifier(QDBusConnection::sessionBus());
        notifier.show(QStringLiteral("Break time"), QStringLiteral("5 minutes"));
        notifier.show(QStringLiteral("Back to work"), QStringLiteral("25 minutes"));
        QTRY_COMPARE(log.lines().filter(refused).size(), 2);
        QVERIFY(!log.containsPart(QStringLiteral("No notification service")));

        // Shown once, then the daemon goes away: the absence is news, once.
        daemon.refuse = false;
        notifier.show(QStringLiteral("Break time"), QStringLiteral("5 minutes"));
        QTRY_COMPARE(daemon.shown, QStringList { "Break time" });
        // Under the desktop entry's name and icon, so the desktop groups them with the app.
        QCOMPARE(daemon.senders, QStringList { "Talvo Rododav|org.talvo.Rododav|org.talvo.Rododav" });
        services.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        notifier.show(QStringLiteral("Back to work"), QStringLiteral("25 minutes"));
        notifier.show(QStringLiteral("Break time"), QStringLiteral("5 minutes"));
        QTRY_VERIFY(log.containsPart(QStringLiteral("[Notifications] No notification service on the session bus")));
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
        QCoreApplication::processEvents();
        QCOMPARE(log.lines().filter(QStringLiteral("[Notifications] No notification service")).size(), 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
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
        QCoreApplication::processEvents();
        QCOMPARE(log.lines().filter(QStringLiteral("[Notifications] No notification service")).size(), 1);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Before anything asks for the session bus, so that Qt's is this one.
    test::PrivateSessionBus bus;
    if (!bus.isRunning()) {
        qCritical("no private session bus: %s", qPrintable(bus.error()));
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    TestDBusKeepAwake suite;
    return QTest::qExec(&suite, argc, argv);
}
#include "test_dbus_keep_awake.moc"
