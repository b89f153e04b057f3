// The focused-window GNOME Shell extension in a real, headless GNOME Shell
// (the version Debian ships), enabled in the session's profile: over the
// session bus it names the window in front and the normal windows, answers
// another user with AccessDenied, and gives its name back when disabled.
#include "support/headless_desktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace rododav::test;

namespace {

const QString kName = QStringLiteral("org.talvorododav.FocusedWindow");
const QString kPath = QStringLiteral("/org/talvorododav/FocusedWindow");
const QString kUuid = QStringLiteral("focused-window@talvo-rododav.org");

struct Focused {
    QString appId;
    QString wmClass;
    QString title;
    uint pid = 0;
    QString error;
};

} // namespace

class TestGnomeExtension : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessDesktop> m_desktop;
    std::unique_ptr<QDBusConnection> m_bus;
    QTemporaryDir m_files;

    QDBusMessage call(const QString& method)
    {
        return m_bus->call(QDBusMessage::createMethodCall(kName, kPath, kName, method), QDBus::Block, 5000);
    }

    Focused focused()
    {
        const QDBusMessage reply = call(QStringLiteral("Get"));
        Focused f;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 4) {
            f.error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
            return f;
        }
        const QList<QVariant> a = reply.arguments();
        f.appId = a[0].toString();
        f.wmClass = a[1].toString();
        f.title = a[2].toString();
        f.pid = a[3].toUInt();
        return f;
    }

    bool nameOwned()
    {
        const QDBusReply<bool> owned = m_bus->interface()->isServiceRegistered(kName);
        return owned.isValid() && owned.value();
    }

    bool setEnabled(bool enabled)
    {
        const QDBusMessage reply = m_bus->call(QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                   QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell.Extensions"),
                                                   enabled ? QStringLiteral("EnableExtension") : QStringLiteral("DisableExtension"))
                << kUuid,
            QDBus::Block, 10000);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private slots:
    void initTestCase()
    {
        m_desktop = std::make_unique<HeadlessDesktop>(HeadlessDesktop::Gnome, HeadlessDesktop::Options { .anyUserBus = true });
        if (!m_desktop->start() && !m_desktop->unavailable().isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("headless GNOME Shell cannot run here: ") + m_desktop->unavailable()));
        }
        QVERIFY2(m_desktop->isRunning(), qPrintable(m_desktop->errorString()));
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_desktop->sessionBusAddress(), QStringLiteral("gnome-session-bus")));
        QVERIFY(m_bus->isConnected());
    }

    void cleanupTestCase()
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("gnome-session-bus"));
        m_desktop.reset();
    }

    // A native Wayland window in front: its desktop entry's id, class, title
    // and process; the same window among the normal windows.
    void namesTheWindowInFront()
    {
        const QString answer = m_desktop->command(QStringLiteral("foot ") + m_files.filePath(QStringLiteral("typed")));
        QVERIFY2(answer.startsWith(QStringLiteral("ok ")), qPrintable(answer));
        const uint pid = answer.mid(3).toUInt();
        const Focused f = focused();
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        QCOMPARE(f.appId, QStringLiteral("foot"));
        QCOMPARE(f.wmClass, QStringLiteral("foot"));
        QCOMPARE(f.title, QStringLiteral("foot"));
        QCOMPARE(f.pid, pid);

        const QDBusMessage windows = call(QStringLiteral("Windows"));
        QCOMPARE(windows.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(windows.signature(), QStringLiteral("a(us)"));
        const QDBusArgument list = windows.arguments().value(0).value<QDBusArgument>();
        bool found = false;
        list.beginArray();
        while (!list.atEnd()) {
            uint windowPid = 0;
            QString wmClass;
            list.beginStructure();
            list >> windowPid >> wmClass;
            list.endStructure();
            found = found || (windowPid == pid && wmClass == QStringLiteral("foot"));
        }
        list.endArray();
        QVERIFY2(found, "the terminal is not among the normal windows");
    }

    // Window titles tell what a person does: a caller of another user on
    // the same bus is refused.
    void refusesAnotherUser()
    {
        if (geteuid() != 0) {
            QSKIP("only root can call as another user here");
        }
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
        if (setpriv.isEmpty() || gdbus.isEmpty()) {
            QSKIP("setpriv or gdbus is not installed");
        }
        QProcess other;
        other.start(setpriv,
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), gdbus,
                QStringLiteral("call"), QStringLiteral("--address"), m_desktop->sessionBusAddress(), QStringLiteral("--dest"), kName,
                QStringLiteral("--object-path"), kPath, QStringLiteral("--method"), kName + QStringLiteral(".Get") });
        QVERIFY(other.waitForFinished(15000));
        const QString output = QString::fromUtf8(other.readAllStandardOutput() + other.readAllStandardError());
        QVERIFY2(other.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("foot")), qPrintable(output));
    }

    // With no window left, nothing has the focus: all empty, pid 0.
    void answersEmptyWithoutFocus()
    {
        const Focused before = focused();
        QVERIFY(before.pid > 0);
        ::kill(pid_t(before.pid), SIGTERM); // the terminal this suite started
        QTRY_VERIFY_WITH_TIMEOUT(focused().pid == 0, 10000);
        const Focused f = focused();
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        QCOMPARE(f.appId, QString());
        QCOMPARE(f.wmClass, QString());
        QCOMPARE(f.title, QString());
    }

    // Disabled, the name is released (the app then says the extension is
    // not enabled); enabled again in the running shell, it answers again.
    void releasesItsNameWhenDisabled()
    {
        QVERIFY(nameOwned());
        QVERIFY(setEnabled(false));
        QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), 10000);
        const QDBusMessage gone = call(QStringLiteral("Get"));
        QCOMPARE(gone.type(), QDBusMessage::ErrorMessage);
        QVERIFY2(gone.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
                || gone.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
            qPrintable(gone.errorName()));
        QVERIFY(setEnabled(true));
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(), 10000);
        QVERIFY2(focused().error.isEmpty(), qPrintable(focused().error));
    }
};

QTEST_GUILESS_MAIN(TestGnomeExtension)
#include "test_gnome_extension.moc"
