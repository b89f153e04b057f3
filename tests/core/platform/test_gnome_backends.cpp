// The GNOME backends against small stand-ins for Mutter's idle monitor, the
// screenshot portal, the app's GNOME Shell extension and the session
// manager, each on a session bus of the test's own: what each gives, what it
// says when the service is missing, refuses or never answers.
#include "support/await.h"
#include "support/private_session_bus.h"

#include "core/platform/busiest_process/linux/gnome_shell_busiest_process_source.h"
#include "core/platform/foreground_window/linux/gnome_shell_window_source.h"
#include "core/platform/idle_time/linux/mutter_idle_time_source.h"
#include "core/platform/keep_awake/linux/gnome_keep_awake.h"
#include "core/platform/screen_capture/linux/portal_screen_capture.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

using namespace rododav;
using namespace std::chrono_literals;

struct WindowEntry {
    uint pid = 0;
    QString windowClass;
};
Q_DECLARE_METATYPE(WindowEntry)
QDBusArgument& operator<<(QDBusArgument& argument, const WindowEntry& entry)
{
    argument.beginStructure();
    argument << entry.pid << entry.windowClass;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, WindowEntry& entry)
{
    argument.beginStructure();
    argument >> entry.pid >> entry.windowClass;
    argument.endStructure();
    return argument;
}

class FakeIdleMonitor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    quint64 idle = 0;
    bool silent = false;
    int calls = 0;

public slots:
    quint64 GetIdletime()
    {
        ++calls;
        if (silent) {
            setDelayedReply(true); // never answered
        }
        return idle;
    }
};

class FakeScreenshotPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    enum class Answer { Grant, Deny, Never, NotAPicture };
    explicit FakeScreenshotPortal(QDBusConnection bus) : m_bus(std::move(bus)) { }
    Answer answer = Answer::Grant;
    QImage picture;
    QString savedFile;
    QVariantMap lastOptions;
    int calls = 0;

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options)
    {
        ++calls;
        lastOptions = options;
        const QString path
            = PortalScreenCapture::requestPath(message().service(), options.value(QStringLiteral("handle_token")).toString());
        if (answer != Answer::Never) {
            QTimer::singleShot(0, this, [this, path] { respond(path); });
        }
        return QDBusObjectPath(path);
    }

private:
    void respond(const QString& path)
    {
        QVariantMap results;
        uint code = 1;
        if (answer == Answer::Grant || answer == Answer::NotAPicture) {
            savedFile = m_folder.filePath(QStringLiteral("Screenshot.png"));
            if (answer == Answer::Grant) {
                picture.save(savedFile);
            } else {
                QFile file(savedFile);
                if (file.open(QIODevice::WriteOnly)) {
                    file.write("half a PNG");
                }
            }
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(savedFile).toString());
            code = 0;
        }
        QDBusMessage signal
            = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QTemporaryDir m_folder;
};

class FakeExtension : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.talvorododav.FocusedWindow")

public:
    bool deny = false;
    QVariantList window;
    QList<WindowEntry> windows;

public slots:
    void Get()
    {
        setDelayedReply(true);
        if (deny) {
            connection().send(
                message().createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("not yours")));
            return;
        }
        connection().send(message().createReply(window));
    }
    void Windows()
    {
        setDelayedReply(true);
        connection().send(message().createReply(QVariant::fromValue(windows)));
    }
};

class FakeSessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")

public:
    QStringList calls;

public slots:
    uint Inhibit(const QString& app, uint, const QString&, uint flags)
    {
        calls << QStringLiteral("Inhibit %1 %2").arg(app).arg(flags);
        return 7;
    }
    void Uninhibit(uint cookie) { calls << QStringLiteral("Uninhibit %1").arg(cookie); }
};

class TestGnomeBackends : public QObject {
    Q_OBJECT

    // Two connections to a bus of the test's own: the stand-in's and the app's.
    struct Bus {
        test::PrivateSessionBus daemon;
        QDBusConnection service = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("service"));
        QDBusConnection app = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("app"));
        ~Bus()
        {
            QDBusConnection::disconnectFromBus(QStringLiteral("service"));
            QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        }
        bool serve(const char* name, const char* path, QObject* object)
        {
            return service.registerObject(QLatin1String(path), object, QDBusConnection::ExportAllSlots)
                && service.registerService(QLatin1String(name));
        }
    };

    static QImage desktopPicture()
    {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        for (int x = 0; x < 64; x += 8) {
            for (int y = 0; y < 36; ++y) {
                picture.setPixel(x, y, qRgb(240, 240, 240));
            }
        }
        return picture;
    }

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<WindowEntry>();
        qDBusRegisterMetaType<QList<WindowEntry>>();
    }

    void idleFromMutter()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        FakeIdleMonitor monitor;
        monitor.idle = 101'000;
        QVERIFY(bus.serve("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", &monitor));
        MutterIdleTimeSource source(bus.app, 500ms);
        test::await(source.check());
        QVERIFY(source.status().isWorking());
        QCOMPARE(source.status().source(), QStringLiteral("GNOME idle monitor"));
        QCOMPARE(source.idleMilliseconds(), std::optional<quint64>(101'000));
        // Each read asks again, one call at a time; the answer shows at the next read.
        monitor.idle = 0;
        QTRY_COMPARE(source.idleMilliseconds(), std::optional<quint64>(0));
        // GNOME shows no input events to apps: no counts from it.
        QVERIFY(source.inputCountStatus().isNotAvailable());
    }

    void idleMonitorMissingOrSilentIsUnknown()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        {
            MutterIdleTimeSource source(bus.app, 500ms);
            test::await(source.check());
            QVERIFY(source.status().isNotAvailable());
            QCOMPARE(source.status().reason(), QStringLiteral("GNOME's idle monitor is not on the session bus"));
            QCOMPARE(source.idleMilliseconds(), std::nullopt);
        }
        FakeIdleMonitor monitor;
        monitor.silent = true;
        QVERIFY(bus.serve("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", &monitor));
        MutterIdleTimeSource source(bus.app, 200ms);
        test::await(source.check());
        QCOMPARE(source.status().reason(), QStringLiteral("GNOME's idle monitor did not answer in time"));
        QCOMPARE(source.idleMilliseconds(), std::nullopt);
        // A source that goes while its call waits leaves nothing behind.
        auto leaving = std::make_unique<MutterIdleTimeSource>(bus.app, 5000ms);
        leaving->idleMilliseconds();
        leaving.reset();
        QTest::qWait(20);
    }

    void portalScreenshot()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        FakeScreenshotPortal portal(bus.service);
        portal.picture = desktopPicture();
        QVERIFY(bus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", &portal));
        int told = 0;
        PortalScreenCapture::Options options;
        options.answerTimeout = 2000ms;
        options.beforeFirstRequest = [&] { ++told; };
        PortalScreenCapture capture(bus.app, options);
        QCOMPARE(capture.status().state(), FacilityState::Unchecked);

        const QByteArray jpeg = test::await(capture.captureJpeg(false, 70));
        QCOMPARE(QImage::fromData(jpeg, "JPEG").size(), QSize(64, 36));
        QCOMPARE(portal.lastOptions.value(QStringLiteral("interactive")), QVariant(false));
        QVERIFY(!QFile::exists(portal.savedFile)); // read, then deleted
        QVERIFY(capture.status().isWorking());
        test::await(capture.captureJpeg(true, 70));
        QCOMPARE(told, 1); // said once, before the first request only
        QCOMPARE(portal.calls, 2);

        // A black frame from the portal is no picture either.
        portal.picture.fill(Qt::black);
        try {
            test::await(capture.captureJpeg(false, 70));
            QFAIL("a black frame was taken as a picture");
        } catch (const ScreenCaptureError& error) {
            QCOMPARE(error.kind(), ScreenCaptureError::Kind::Uniform);
        }
        QVERIFY(!QFile::exists(portal.savedFile));

        // A file that holds no picture is a failed capture, and it goes too.
        portal.answer = FakeScreenshotPortal::Answer::NotAPicture;
        try {
            test::await(capture.captureJpeg(false, 70));
            QFAIL("a file without a picture was taken as one");
        } catch (const ScreenCaptureError& error) {
            QCOMPARE(error.kind(), ScreenCaptureError::Kind::FileMissing);
        }
        QVERIFY(!portal.savedFile.isEmpty());
        QVERIFY(!QFile::exists(portal.savedFile));
    }

    void portalRefusalHoldsAndSilenceTimesOut()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        FakeScreenshotPortal portal(bus.service);
        QVERIFY(bus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", &portal));

        portal.answer = FakeScreenshotPortal::Answer::Never;
        PortalScreenCapture::Options options;
        options.answerTimeout = 200ms;
        PortalScreenCapture capture(bus.app, options);
        try {
            test::await(capture.captureJpeg(false, 70));
            QFAIL("no answer gave a picture");
        } catch (const ScreenCaptureError& error) {
            QCOMPARE(error.kind(), ScreenCaptureError::Kind::Refused);
        }
        QCOMPARE(capture.status().reason(), QStringLiteral("the desktop did not answer the screenshot request in time"));

        portal.answer = FakeScreenshotPortal::Answer::Deny;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                test::await(capture.captureJpeg(false, 70));
                QFAIL("a refusal gave a picture");
            } catch (const ScreenCaptureError& error) {
                QCOMPARE(error.kind(), ScreenCaptureError::Kind::Refused);
            }
        }
        QCOMPARE(portal.calls, 2); // the refusal is not asked again: no retry loop
        QVERIFY(capture.status().isNotAvailable());
        QCOMPARE(capture.status().reason(), QStringLiteral("the desktop did not allow the capture"));
        QVERIFY(!capture.status().hint().isEmpty());
    }

    void portalMissing()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        PortalScreenCapture capture(bus.app);
        QVERIFY_THROWS_EXCEPTION(ScreenCaptureError, test::await(capture.captureJpeg(false, 70)));
        QCOMPARE(capture.status().reason(), QStringLiteral("the desktop's screenshot portal is not running"));
    }

    void windowFromTheExtension()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        {
            GnomeShellWindowSource absent(bus.app);
            QCOMPARE(test::await(absent.foregroundWindow()), std::nullopt);
            QCOMPARE(absent.status().reason(), QStringLiteral("the Talvo Rododav GNOME Shell extension is not enabled"));
            QVERIFY(absent.status().hint().contains(QStringLiteral("log out and in again")));
        }
        FakeExtension extension;
        const uint self = uint(getpid());
        extension.window
            = { QStringLiteral("org.gnome.Terminal"), QStringLiteral("gnome-terminal-server"), QStringLiteral("~/src — bash"), self };
        QVERIFY(bus.serve("org.talvorododav.FocusedWindow", "/org/talvorododav/FocusedWindow", &extension));
        GnomeShellWindowSource source(bus.app);
        std::optional<ForegroundWindow> window = test::await(source.foregroundWindow());
        QVERIFY(window);
        QCOMPARE(window->title, QStringLiteral("~/src — bash"));
        QCOMPARE(window->processId, std::optional<qint64>(self));
        QCOMPARE(window->processName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(source.status().isWorking());

        // No window in front: empty, not unknown.
        extension.window = { QString(), QString(), QString(), 0u };
        window = test::await(source.foregroundWindow());
        QVERIFY(window);
        QCOMPARE(*window, ForegroundWindow {});

        // Another user's shell refuses.
        extension.deny = true;
        QCOMPARE(test::await(source.foregroundWindow()), std::nullopt);
        QCOMPARE(source.status().reason(), QStringLiteral("the GNOME Shell extension answers only the user who runs the desktop"));

        // The busiest windowed process from the extension's window list.
        extension.windows = { { self, QStringLiteral("test") }, { self, QStringLiteral("test") } };
        GnomeShellBusiestProcessSource processes(bus.app);
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        QCOMPARE(test::await(processes.busiestWindowedProcess()), QString::fromUtf8(comm.readAll()).trimmed());
        QVERIFY(processes.status().isWorking());
    }

    void keepAwakeInhibitsSuspendOnly()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        {
            GnomeKeepAwake nothing(bus.app, 500ms);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(nothing.preventSleep()));
            QVERIFY(nothing.status().isNotAvailable());
        }
        FakeSessionManager manager;
        QVERIFY(bus.serve("org.gnome.SessionManager", "/org/gnome/SessionManager", &manager));
        GnomeKeepAwake keepAwake(bus.app, 500ms);
        test::await(keepAwake.preventSleep());
        test::await(keepAwake.preventSleep()); // held once
        test::await(keepAwake.allowSleep());
        // Flag 4 (suspend), never 8 (idle): GNOME's idle clock keeps counting.
        QCOMPARE(manager.calls, (QStringList { QStringLiteral("Inhibit talvo-rododav 4"), QStringLiteral("Uninhibit 7") }));
        QVERIFY(keepAwake.status().isWorking());
    }
};

QTEST_GUILESS_MAIN(TestGnomeBackends)
#include "test_gnome_backends.moc"
