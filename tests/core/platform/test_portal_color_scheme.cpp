#include "fake_portal.h"
#include "support/log_capture.h"
#include "support/private_session_bus.h"

#include "core/platform/color_scheme/linux/portal_color_scheme.h"

#include <QDBusConnection>

#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;

class TestPortalColorScheme : public QObject {
    Q_OBJECT

private slots:
    // The desktop switches between light and dark while the app runs: the
    // scheme follows each announced change at once; other settings leave it.
    // First in this file, as early in the app's run: nothing in the process
    // has used QDBusVariant yet.
    void followsTheDesktopWhileRunning()
    {
        test::PrivateSessionBus daemon;
        QVERIFY2(daemon.isRunning(), qPrintable(daemon.error()));
        QDBusConnection portalBus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("portal"));
        QDBusConnection appBus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("app"));
        QVERIFY(portalBus.isConnected() && appBus.isConnected());
        {
            test::FakeSettingsPortal portal(portalBus, 2);
            PortalColorScheme scheme(appBus);
            QTRY_VERIFY(!scheme.prefersDark()); // read at start: light
            QSignalSpy changed(&scheme, &ColorSchemeSource::changed);

            portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
            QTRY_VERIFY(scheme.prefersDark());
            portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 2);
            portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2);
            portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
            QTRY_VERIFY(!scheme.prefersDark());
            QCOMPARE(changed.count(), 2); // dark, then light: the other two settings changed nothing
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prefers dark") << QVariant(1u) << true;
        QTest::newRow("prefers light") << QVariant(2u) << false;
        QTest::newRow("no preference") << QVariant(0u) << true;
        QTest::newRow("unknown value") << QVariant(7u) << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("light")) << true;
        QTest::newRow("nothing") << QVariant() << true;
        // Read() answers with the value wrapped in one variant more.
        QTest::newRow("wrapped light") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u)))) << false;
        QTest::newRow("wrapped dark") << QVariant::fromValue(QDBusVariant(1u)) << true;
    }

    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, dark);
        QCOMPARE(PortalColorScheme::isDark(value), dark);
    }

    void withoutAPortalTheAppStaysDark()
    {
        // A bus of the test's own with no settings portal on it (and none to
        // start): the read fails quietly.
        test::PrivateSessionBus daemon;
        QVERIFY2(daemon.isRunning(), qPrintable(daemon.error()));
        QDBusConnection appBus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("alone"));
        QVERIFY(appBus.isConnected());
        {
            test::LogCapture log;
            PortalColorScheme scheme(appBus);
            QSignalSpy changed(&scheme, &ColorSchemeSource::changed);
            // Waits for the failed read itself rather than a guessed time.
            QTRY_VERIFY(log.contains(QStringLiteral("[ColorScheme] No desktop colour preference; using dark")));
            QVERIFY(scheme.prefersDark());
            QCOMPARE(changed.count(), 0);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("alone"));
    }
};

QTEST_GUILESS_MAIN(TestPortalColorScheme)
#include "test_portal_color_scheme.moc"
