// The tray host on a Linux desktop, both kinds: a status notifier watcher on
// a session bus of the test's own that registers and drops its host, and an
// XEmbed tray (an owner of the X selection) on the suite's Xvfb.
#include "support/private_session_bus.h"

#include "core/platform/tray/linux/freedesktop_tray_host.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
// Xlib's macros would clash with the meta-object code of this file.
#undef Bool
#undef Status

using namespace rododav;
using namespace std::chrono_literals;

namespace {

// The watcher a desktop's panel runs: IsStatusNotifierHostRegistered and the
// two signals that announce a host.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    explicit FakeStatusNotifierWatcher(QDBusConnection bus) : m_bus(std::move(bus))
    {
        m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAllProperties);
    }
    bool hostRegistered() const { return m_host; }
    void appear() { m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")); }
    void leave() { m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")); }
    void setHost(bool registered)
    {
        m_host = registered;
        m_bus.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
            registered ? QStringLiteral("StatusNotifierHostRegistered") : QStringLiteral("StatusNotifierHostUnregistered")));
    }

private:
    QDBusConnection m_bus;
    bool m_host = false;
};

} // namespace

class TestTrayHost : public QObject {
    Q_OBJECT

private slots:
    void aStatusNotifierHostComesAndGoes()
    {
        test::PrivateSessionBus daemon;
        QVERIFY2(daemon.isRunning(), qPrintable(daemon.error()));
        {
            QDBusConnection panelBus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("panel"));
            QDBusConnection appBus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("app"));
            FreedesktopTrayHost host(appBus, 1h);
            QTest::qWait(100);
            QVERIFY(!host.isAvailable()); // no watcher, no XEmbed tray under Xvfb

            FakeStatusNotifierWatcher watcher(panelBus);
            watcher.appear();
            QTest::qWait(100);
            QVERIFY(!host.isAvailable()); // a watcher without a host shows nothing
            watcher.setHost(true);
            QTRY_VERIFY(host.isAvailable());
            watcher.setHost(false);
            QTRY_VERIFY(!host.isAvailable());
            watcher.setHost(true);
            QTRY_VERIFY(host.isAvailable());
            watcher.leave(); // the panel quits
            QTRY_VERIFY(!host.isAvailable());
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    }

    void anXEmbedTrayComesAndGoes()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            QSKIP("no X display (run through scripts/test)");
        }
        FreedesktopTrayHost host(QDBusConnection(QStringLiteral("none")), 20ms);
        QVERIFY(!host.isAvailable());
        const Window tray = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
        XSetSelectionOwner(display, XInternAtom(display, name.constData(), False), tray, CurrentTime);
        XSync(display, False);
        QTRY_VERIFY(host.isAvailable());
        XDestroyWindow(display, tray); // the tray's owner goes: the selection has none
        XSync(display, False);
        QTRY_VERIFY(!host.isAvailable());
        XCloseDisplay(display);
    }
};

QTEST_GUILESS_MAIN(TestTrayHost)
#include "test_tray_host.moc"
