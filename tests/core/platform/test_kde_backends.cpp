// The KDE Plasma backends against a stand-in KWin on a session bus of the
// test's own: the window script it is given (where, for whom, loaded and
// unloaded), the reports it sends back and the ones nobody but KWin may
// send, and KWin's screenshots through a pipe, their layout, a refusal and
// a picture that is no evidence.
#include "support/await.h"
#include "support/private_session_bus.h"

#include "core/platform/busiest_process/linux/kwin_busiest_process_source.h"
#include "core/platform/foreground_window/linux/kwin_window_source.h"
#include "core/platform/linux/kwin_window_reports.h"
#include "core/platform/screen_capture/linux/kwin_screen_capture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <unistd.h>

using namespace rododav;
using namespace std::chrono_literals;

// org.kde.kwin.Scripting as KWin answers it; the script it runs is the
// test's to play (report()).
class FakeScripting : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

public:
    QStringList calls;
    QString scriptText;
    int answerId = 0;

public slots:
    int loadScript(const QString& path, const QString& name)
    {
        calls << QStringLiteral("load ") + name;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            scriptText = QString::fromUtf8(file.readAll());
        }
        scriptPath = path;
        return answerId;
    }
    bool unloadScript(const QString& name)
    {
        calls << QStringLiteral("unload ") + name;
        return true;
    }

public:
    QString scriptPath;
};

class FakeScript : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

public:
    int runs = 0;

public slots:
    void run() { ++runs; }
};

// org.kde.KWin.ScreenShot2's CaptureWorkspace: the answer at once, the
// pixels written into the pipe from a thread of its own, as KWin does.
class FakeScreenShot : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWin.ScreenShot2")

public:
    ~FakeScreenShot() override
    {
        for (std::thread& writer : writers) {
            writer.join();
        }
    }
    bool refuse = false;
    QImage picture;
    qsizetype cutAfter = -1; // bytes written before the pipe closes; -1: all
    int calls = 0;
    QVariantMap lastOptions;
    std::vector<std::thread> writers;

public slots:
    QVariantMap CaptureWorkspace(const QVariantMap& options, const QDBusUnixFileDescriptor& pipe)
    {
        ++calls;
        lastOptions = options;
        if (refuse) {
            sendErrorReply(QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized"),
                QStringLiteral("The process is not authorized to take a screenshot"));
            return {};
        }
        const int fd = ::dup(pipe.fileDescriptor());
        const QByteArray bytes(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes());
        const qsizetype length = cutAfter < 0 ? bytes.size() : cutAfter;
        writers.emplace_back([fd, bytes, length] {
            qsizetype done = 0;
            while (done < length) {
                const ssize_t n = ::write(fd, bytes.constData() + done, size_t(length - done));
                if (n <= 0) {
                    break;
                }
                done += n;
            }
            ::close(fd);
        });
        return { { QStringLiteral("width"), uint(picture.width()) }, { QStringLiteral("height"), uint(picture.height()) },
            { QStringLiteral("stride"), uint(picture.bytesPerLine()) }, { QStringLiteral("format"), uint(picture.format()) },
            { QStringLiteral("type"), QStringLiteral("raw") }, { QStringLiteral("scale"), 1.0 } };
    }
};

// The fallback when KWin refuses: a fixed answer.
class FakeCapture : public ScreenCapture {
public:
    bool refuse = false;
    int calls = 0;
    QCoro::Task<QByteArray> captureJpeg(bool, int) override
    {
        ++calls;
        if (refuse) {
            status().setNotAvailable(QStringLiteral("the desktop's screenshot portal is not running"));
            throw ScreenCaptureError(ScreenCaptureError::Kind::Refused, status().reason());
        }
        status().setWorking(QStringLiteral("desktop screenshot portal"));
        co_return QByteArray("portal");
    }
};

class TestKdeBackends : public QObject {
    Q_OBJECT

    // The stand-in KWin's connection, the app's, and one of somebody else.
    struct Bus {
        test::PrivateSessionBus daemon;
        QDBusConnection kwin = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("kwin"));
        QDBusConnection app = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("app"));
        QDBusConnection other = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("other"));
        ~Bus()
        {
            for (const char* name : { "kwin", "app", "other" }) {
                QDBusConnection::disconnectFromBus(QLatin1String(name));
            }
        }
    };

    // KWin's scripting on the bus, its script's object at `scriptPath`.
    struct KWin {
        FakeScripting scripting;
        FakeScript script;
        bool serve(QDBusConnection& bus, const QString& scriptPath)
        {
            return bus.registerObject(QStringLiteral("/Scripting"), &scripting, QDBusConnection::ExportAllSlots)
                && bus.registerObject(scriptPath, &script, QDBusConnection::ExportAllSlots)
                && bus.registerService(QStringLiteral("org.kde.KWin"));
        }
    };

    // A report as the script sends it, from `from`; the answer's error name (empty: taken).
    static QString report(QDBusConnection& from, const QString& to, const QString& member, const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            to, QLatin1String(KWinWindowReports::kReceiverPath), QLatin1String(KWinWindowReports::kReceiverInterface), member);
        call.setArguments(arguments);
        QDBusPendingCallWatcher watcher(from.asyncCall(call, 2000));
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 3000)) {
            return QStringLiteral("no answer");
        }
        return watcher.isError() ? watcher.error().name() : QString();
    }

    static QImage desktopPicture()
    {
        QImage picture(320, 200, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::darkGray);
        for (int x = 0; x < picture.width(); x += 16) {
            for (int y = 0; y < picture.height(); ++y) {
                picture.setPixel(x, y, qRgb(240, 240, 240));
            }
        }
        return picture;
    }

private slots:
    // Plasma 6 puts a script's object under /Scripting, Plasma 5 at the root.
    void windowsFromTheScript_data()
    {
        QTest::addColumn<QString>("scriptPath");
        QTest::newRow("Plasma 6") << QStringLiteral("/Scripting/Script3");
        QTest::newRow("Plasma 5") << QStringLiteral("/3");
    }
    void windowsFromTheScript()
    {
        QFETCH(QString, scriptPath);
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        KWin kwin;
        kwin.scripting.answerId = 3;
        QVERIFY(kwin.serve(bus.kwin, scriptPath));
        QTemporaryDir folder;
        auto reports = std::make_shared<KWinWindowReports>(bus.app, KWinWindowReports::Options { 1000ms, folder.path() });
        auto windows = std::make_unique<KWinWindowSource>(reports);
        auto busiest = std::make_unique<KWinBusiestProcessSource>(reports);

        // Nothing reported yet: no window, not a made-up one.
        QCOMPARE(test::await(windows->foregroundWindow()), std::nullopt);
        QVERIFY(windows->status().isWorking());
        QCOMPARE(windows->status().source(), QStringLiteral("KWin script"));
        QCOMPARE(kwin.script.runs, 1);
        // A script left by an earlier run goes first: KWin loads one script per name.
        QCOMPARE(kwin.scripting.calls, (QStringList { "unload talvo-rododav-windows", "load talvo-rododav-windows" }));
        // The script is written for this connection, in a file only this user may change.
        QVERIFY(kwin.scripting.scriptText.contains(QStringLiteral("var service = \"%1\"").arg(bus.app.baseService())));
        QCOMPARE(QFileInfo(kwin.scripting.scriptPath).absolutePath(), folder.path());
        QCOMPARE(QFile::permissions(kwin.scripting.scriptPath),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        const QString self = QString::number(QCoreApplication::applicationPid());
        QCOMPARE(report(bus.kwin, bus.app.baseService(), QStringLiteral("Activated"), { "org.kde.konsole", "~ : bash", self }), QString());
        QCOMPARE(report(bus.kwin, bus.app.baseService(), QStringLiteral("Windows"), { self + QStringLiteral(",1") }), QString());
        std::optional<ForegroundWindow> window = test::await(windows->foregroundWindow());
        QVERIFY(window);
        QCOMPARE(window->title, QStringLiteral("~ : bash"));
        QCOMPARE(window->processId, std::optional<qint64>(QCoreApplication::applicationPid()));
        QCOMPARE(window->processName, QStringLiteral("test_kde_backends")); // the program, as on X11
        QVERIFY(!test::await(busiest->busiestWindowedProcess()).isEmpty());
        QVERIFY(busiest->status().isWorking());

        // Somebody else on the bus cannot pass for KWin, nor KWin send what is no report.
        QCOMPARE(report(bus.other, bus.app.baseService(), QStringLiteral("Activated"), { "evil", "made up", "1" }),
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        QCOMPARE(report(bus.kwin, bus.app.baseService(), QStringLiteral("Activated"), { "x", "y", "12ab" }),
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QCOMPARE(report(bus.kwin, bus.app.baseService(), QStringLiteral("Windows"), { "1,-2" }),
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QCOMPARE(report(bus.kwin, bus.app.baseService(), QStringLiteral("Activated"), { 1, 2, 3 }),
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
        QCOMPARE(test::await(windows->foregroundWindow())->title, QStringLiteral("~ : bash"));

        // No window active: a window nobody owns, not the last one.
        QCOMPARE(report(bus.kwin, bus.app.baseService(), QStringLiteral("Activated"), { "", "", "0" }), QString());
        QCOMPARE(test::await(windows->foregroundWindow()), std::optional<ForegroundWindow>(ForegroundWindow {}));

        // The script and its file go with the backend.
        const QString file = kwin.scripting.scriptPath;
        reports.reset();
        QVERIFY(QFile::exists(file)); // the sources still hold it
        windows.reset();
        busiest.reset();
        QVERIFY(!QFile::exists(file));
        QTRY_COMPARE(kwin.scripting.calls.last(), QStringLiteral("unload talvo-rododav-windows"));
        QCOMPARE(kwin.scripting.calls.size(), 3);
    }

    void kwinMissingOrRefusing()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        QTemporaryDir folder;
        {
            KWinWindowSource windows(std::make_shared<KWinWindowReports>(bus.app, KWinWindowReports::Options { 500ms, folder.path() }));
            test::await(windows.check());
            QVERIFY(windows.status().isNotAvailable());
            QCOMPARE(windows.status().reason(), QStringLiteral("KWin is not on the session bus"));
            // Reports from anybody are refused while there is no KWin.
            QCOMPARE(report(bus.other, bus.app.baseService(), QStringLiteral("Activated"), { "evil", "made up", "1" }),
                QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        }
        KWin kwin;
        kwin.scripting.answerId = -1; // KWin's answer when it does not load a script
        QVERIFY(kwin.serve(bus.kwin, QStringLiteral("/0")));
        KWinWindowSource windows(std::make_shared<KWinWindowReports>(bus.app, KWinWindowReports::Options { 500ms, folder.path(), 200ms }));
        test::await(windows.check());
        QCOMPARE(windows.status().reason(), QStringLiteral("KWin did not load the app's window script"));
        QCOMPARE(kwin.script.runs, 0);
        // Asked again only once the retry time has passed, and then it runs.
        kwin.scripting.answerId = 0;
        test::await(windows.check());
        QVERIFY(windows.status().isNotAvailable());
        QTest::qWait(250);
        test::await(windows.check());
        QVERIFY(windows.status().isWorking());
        QCOMPARE(kwin.script.runs, 1);
    }

    void screenshotThroughThePipe()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        FakeScreenShot kwin;
        kwin.picture = desktopPicture();
        QVERIFY(bus.kwin.registerObject(QStringLiteral("/org/kde/KWin/ScreenShot2"), &kwin, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.kwin.registerService(QStringLiteral("org.kde.KWin")));
        auto fallback = std::make_unique<FakeCapture>();
        FakeCapture* portal = fallback.get();
        KWinScreenCapture capture(bus.app, std::move(fallback), { 2000ms, 500ms });

        const QImage taken = QImage::fromData(test::await(capture.captureJpeg(false, 90)), "JPEG");
        QCOMPARE(taken.size(), QSize(320, 200));
        QVERIFY2(qGray(taken.pixel(0, 100)) > 200 && qGray(taken.pixel(8, 100)) < 140, // the lines where they were drawn
            qPrintable(QStringLiteral("%1 %2").arg(qGray(taken.pixel(0, 100))).arg(qGray(taken.pixel(8, 100)))));
        QCOMPARE(kwin.lastOptions.value(QStringLiteral("include-cursor")), QVariant(false));
        QVERIFY(capture.status().isWorking());
        QCOMPARE(capture.status().source(), QStringLiteral("KWin screenshots"));

        // A flat frame is no evidence.
        kwin.picture.fill(Qt::black);
        try {
            test::await(capture.captureJpeg(false, 90));
            QFAIL("a black frame was taken as a picture");
        } catch (const ScreenCaptureError& error) {
            QCOMPARE(error.kind(), ScreenCaptureError::Kind::Uniform);
        }
        QVERIFY(capture.status().isNotAvailable());

        // A pipe that ends early, or stays silent, gives no picture.
        kwin.picture = desktopPicture();
        kwin.cutAfter = 1000;
        QVERIFY_THROWS_EXCEPTION(ScreenCaptureError, test::await(capture.captureJpeg(false, 90)));
        QCOMPARE(portal->calls, 0);
    }

    void screenshotRefusedByKWin()
    {
        Bus bus;
        QVERIFY2(bus.daemon.isRunning(), qPrintable(bus.daemon.error()));
        FakeScreenShot kwin;
        kwin.refuse = true;
        QVERIFY(bus.kwin.registerObject(QStringLiteral("/org/kde/KWin/ScreenShot2"), &kwin, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.kwin.registerService(QStringLiteral("org.kde.KWin")));
        auto fallback = std::make_unique<FakeCapture>();
        FakeCapture* portal = fallback.get();
        KWinScreenCapture capture(bus.app, std::move(fallback), { 2000ms, 500ms });

        // The portal's picture, and KWin is not asked again in this run.
        QCOMPARE(test::await(capture.captureJpeg(false, 90)), QByteArray("portal"));
        QCOMPARE(capture.status().source(), QStringLiteral("desktop screenshot portal"));
        portal->refuse = true;
        try {
            test::await(capture.captureJpeg(false, 90));
            QFAIL("a refusal gave a picture");
        } catch (const ScreenCaptureError& error) {
            QCOMPARE(error.kind(), ScreenCaptureError::Kind::Refused);
        }
        QCOMPARE(kwin.calls, 1);
        QCOMPARE(portal->calls, 2);
        QVERIFY(capture.status().isNotAvailable());
        QCOMPARE(capture.status().reason(),
            QStringLiteral("KWin lets only apps installed with their desktop entry take screenshots, and "
                           "the desktop's screenshot portal is not running"));
    }

    void layoutOfTheAnswer_data()
    {
        QTest::addColumn<QVariantMap>("results");
        QTest::addColumn<QString>("why"); // empty: readable
        const QVariantMap good { { "width", 1280u }, { "height", 800u }, { "stride", 5120u }, { "format", 6u }, { "type", "raw" } };
        const auto with = [good](const char* key, const QVariant& value) {
            QVariantMap changed = good;
            changed.insert(QLatin1String(key), value);
            return changed;
        };
        QVariantMap noStride = good;
        noStride.remove(QStringLiteral("stride"));
        QTest::newRow("KWin 5.27's answer") << good << QString();
        QTest::newRow("no stride") << noStride << "KWin's answer gives no stride";
        QTest::newRow("no pixels") << with("width", 0u) << "KWin's picture is 0 x 800 pixels";
        QTest::newRow("rows shorter than the width") << with("stride", 5116u) << "KWin's picture has rows of 5116 bytes for 1280 pixels";
        const QVariantMap huge { { "width", 32768u }, { "height", 32768u }, { "stride", 131072u }, { "format", 6u } };
        QTest::newRow("a picture of gigabytes") << huge << "KWin's picture has rows of 131072 bytes for 32768 pixels";
        QTest::newRow("a palette picture") << with("format", 3u) << "KWin's picture has a pixel format (3) the app cannot read";
        QTest::newRow("no such format") << with("format", 99u) << "KWin's picture has a pixel format (99) the app cannot read";
        QTest::newRow("a file, not pixels") << with("type", "png") << "KWin sent the picture as \"png\", not raw pixels";
    }
    void layoutOfTheAnswer()
    {
        QFETCH(QVariantMap, results);
        QFETCH(QString, why);
        QString said;
        const auto layout = KWinScreenCapture::layoutOf(results, &said);
        QCOMPARE(said, why);
        QCOMPARE(layout.has_value(), why.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKdeBackends)
#include "test_kde_backends.moc"
