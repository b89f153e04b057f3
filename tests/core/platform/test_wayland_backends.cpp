// The Wayland-protocol backends against a stand-in compositor in the suite's
// own process: each takes what the compositor lists and says "not available"
// where it lists nothing, follows the compositor's events, and turns "not
// available" with the reason, without a crash, when the compositor goes away.
#include "fake_compositor.h"
#include "support/await.h"

#include "core/platform/foreground_window/linux/wlr_toplevel_window_source.h"
#include "core/platform/idle_time/linux/wayland_idle_time_source.h"
#include "core/platform/linux/wayland/wayland_connection.h"
#include "core/platform/screen_capture/linux/wlr_screencopy_capture.h"
#include "core/util/wakeup.h"

#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <stdexcept>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

class TestWaylandBackends : public QObject {
    Q_OBJECT

    static std::shared_ptr<WaylandConnection> connectTo(const FakeCompositor& compositor)
    {
        auto connection = std::make_shared<WaylandConnection>(compositor.socketName());
        test::await(connection->settle());
        return connection;
    }

    // How a capture failed, as the screenshot service tells failures apart:
    // by a ScreenCaptureError's kind, else as a failure of the capture itself.
    struct Failure {
        std::optional<ScreenCaptureError::Kind> kind;
        QString why;
    };
    static Failure failureOf(QCoro::Task<QByteArray> task)
    {
        try {
            test::await(std::move(task));
        } catch (const ScreenCaptureError& error) {
            return { error.kind(), error.detail() };
        } catch (const std::exception& error) {
            return { std::nullopt, QString::fromUtf8(error.what()) };
        }
        qFatal("the capture did not fail");
    }

    static QImage captured(WlrScreencopyCapture& capture) { return QImage::fromData(test::await(capture.captureJpeg(false, 90)), "JPEG"); }

private slots:
    void idleSourceTakesWhatTheCompositorOffers_data()
    {
        QTest::addColumn<bool>("extIdle");
        QTest::addColumn<bool>("kdeIdle");
        QTest::addColumn<QString>("working");
        QTest::newRow("ext-idle-notify") << true << false << QStringLiteral("ext-idle-notify");
        QTest::newRow("KDE's idle protocol only (sway 1.7)") << false << true << QStringLiteral("KDE idle protocol");
        QTest::newRow("both (KWin 5.27): the standard one") << true << true << QStringLiteral("ext-idle-notify");
    }

    void idleSourceTakesWhatTheCompositorOffers()
    {
        QFETCH(bool, extIdle);
        QFETCH(bool, kdeIdle);
        QFETCH(QString, working);
        FakeCompositor compositor({ .extIdle = extIdle, .kdeIdle = kdeIdle });
        QVERIFY(compositor.isValid());
        std::chrono::milliseconds now { 5000 };
        WaylandIdleTimeSource source(connectTo(compositor), IdleClock(IdleClock::kThreshold, [&now] { return now; }));
        test::await(source.check());
        QVERIFY2(source.status().isWorking() && source.status().source().contains(working), qPrintable(source.status().source()));
        QVERIFY(source.inputCountStatus().isNotAvailable());
        // Watched at the clock's one second, on exactly one protocol.
        QTRY_COMPARE(compositor.idleNotifications.size() + compositor.kdeTimeouts.size(), 1);
        QCOMPARE(compositor.lastIdleTimeout, 1000u);
        QCOMPARE(source.idleMilliseconds(), std::optional<quint64>(0));

        compositor.sendIdled();
        QTRY_COMPARE(source.idleMilliseconds(), std::optional<quint64>(1000));
        now += 7s;
        QCOMPARE(source.idleMilliseconds(), std::optional<quint64>(8000));
        compositor.sendResumed();
        QTRY_COMPARE(source.idleMilliseconds(), std::optional<quint64>(0));
    }

    // weston: none of the interfaces, so every facility says so and reads nothing.
    void aCompositorWithoutTheInterfacesGivesNothing()
    {
        FakeCompositor compositor({});
        QVERIFY(compositor.isValid());
        const auto connection = connectTo(compositor);
        WaylandIdleTimeSource idle(connection);
        WlrToplevelWindowSource windows(connection);
        WlrScreencopyCapture capture(connection);
        test::await(idle.check());
        test::await(windows.check());
        QVERIFY(idle.status().isNotAvailable());
        QVERIFY(!idle.idleMilliseconds());
        QVERIFY(windows.status().isNotAvailable());
        QVERIFY(!test::await(windows.foregroundWindow()));
        QVERIFY(capture.status().isNotAvailable());
        const auto error = test::awaitFailure<ScreenCaptureError>(capture.captureJpeg(false, 80));
        QCOMPARE(error.kind(), ScreenCaptureError::Kind::Refused);
    }

    void windowInFrontIsTheActivatedOne()
    {
        FakeCompositor compositor({ .toplevels = true });
        QVERIFY(compositor.isValid());
        WlrToplevelWindowSource source(connectTo(compositor));
        test::await(source.check());
        QVERIFY(source.status().isWorking());
        QTRY_COMPARE(compositor.toplevelManagers.size(), 1);
        // Nothing in front yet: no program, no title.
        QCOMPARE(test::await(source.foregroundWindow()), std::optional<ForegroundWindow>(ForegroundWindow {}));

        const auto terminal = compositor.openWindow(QStringLiteral("foot"), QStringLiteral("~/notes"), true);
        const ForegroundWindow foot { std::nullopt, QStringLiteral("foot"), QStringLiteral("~/notes") };
        QTRY_COMPARE(test::await(source.foregroundWindow()), std::optional<ForegroundWindow>(foot));

        // Another window takes the focus; then it closes and the terminal has it again.
        FakeCompositor::setActivated(terminal, false);
        const auto browser = compositor.openWindow(QStringLiteral("firefox"), QStringLiteral("example.com — Mozilla Firefox"), true);
        const ForegroundWindow firefox { std::nullopt, QStringLiteral("firefox"), QStringLiteral("example.com — Mozilla Firefox") };
        QTRY_COMPARE(test::await(source.foregroundWindow()), std::optional<ForegroundWindow>(firefox));
        FakeCompositor::close(browser);
        FakeCompositor::setActivated(terminal, true);
        compositor.flush();
        QTRY_COMPARE(test::await(source.foregroundWindow()), std::optional<ForegroundWindow>(foot));
    }

    void screenCopyIsThePictureTheCompositorDrew_data()
    {
        QTest::addColumn<int>("screens");
        QTest::addColumn<int>("format");
        QTest::addColumn<quint32>("red");
        QTest::addColumn<quint32>("blue");
        QTest::addColumn<bool>("yInverted");
        QTest::newRow("rows top first") << 1 << int(WL_SHM_FORMAT_XRGB8888) << 0xff0000u << 0x0000ffu << false;
        QTest::newRow("rows bottom first") << 1 << int(WL_SHM_FORMAT_XRGB8888) << 0xff0000u << 0x0000ffu << true;
        // The alpha byte of a screen copy means nothing: a zero there must
        // not blank a screen where several are drawn into one picture.
        QTest::newRow("two screens, bottom first, ARGB of zero alpha")
            << 2 << int(WL_SHM_FORMAT_ARGB8888) << 0x00ff0000u << 0x000000ffu << true;
        QTest::newRow("two screens, top first, ABGR of zero alpha")
            << 2 << int(WL_SHM_FORMAT_ABGR8888) << 0x000000ffu << 0x00ff0000u << false;
        QTest::newRow("two screens, bottom first, XBGR") << 2 << int(WL_SHM_FORMAT_XBGR8888) << 0x000000ffu << 0x00ff0000u << true;
    }

    void screenCopyIsThePictureTheCompositorDrew()
    {
        QFETCH(int, screens);
        QFETCH(int, format);
        QFETCH(quint32, red);
        QFETCH(quint32, blue);
        QFETCH(bool, yInverted);
        FakeCompositor compositor({ .screencopy = true, .outputs = screens });
        QVERIFY(compositor.isValid());
        compositor.format = wl_shm_format(format);
        compositor.yInverted = yInverted;
        // Red above, blue below, as the compositor's memory holds them.
        compositor.paint = [&](int, int y) { return (y < compositor.frameHeight / 2) != yInverted ? red : blue; };
        WlrScreencopyCapture capture(connectTo(compositor));
        const QImage picture = captured(capture);
        // Without a layout, the screens side by side.
        QCOMPARE(picture.size(), QSize(64 * screens, 32));
        for (int screen = 0; screen < screens; ++screen) {
            const QRgb top = picture.pixel(64 * screen + 10, 4);
            const QRgb bottom = picture.pixel(64 * screen + 10, 28);
            QVERIFY2(qRed(top) > 200 && qBlue(top) < 60, qPrintable(QString::number(top, 16)));
            QVERIFY2(qBlue(bottom) > 200 && qRed(bottom) < 60, qPrintable(QString::number(bottom, 16)));
        }
        QVERIFY(capture.status().isWorking());
    }

    // Two outputs, the second below the first at twice the pixels: each in
    // its place of the layout, at the finer output's pixels; without a
    // layout, side by side.
    void outputsAreSetWhereTheLayoutPutsThem()
    {
        QImage red(100, 50, QImage::Format_RGB32);
        red.fill(Qt::red);
        QImage blue(200, 100, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        const QImage stacked = WlrScreencopyCapture::desktop({ red, blue }, { QRect(0, 0, 100, 50), QRect(0, 50, 100, 50) });
        QCOMPARE(stacked.size(), QSize(200, 200));
        QCOMPARE(stacked.pixelColor(100, 50), QColor(Qt::red));
        QCOMPARE(stacked.pixelColor(100, 150), QColor(Qt::blue));
        const QImage unknown = WlrScreencopyCapture::desktop({ red, blue }, { QRect(), QRect() });
        QCOMPARE(unknown.size(), QSize(300, 100));
        QCOMPARE(unknown.pixelColor(50, 25), QColor(Qt::red));
        QCOMPARE(unknown.pixelColor(50, 75), QColor(Qt::black));
        QCOMPARE(unknown.pixelColor(250, 75), QColor(Qt::blue));
    }

    void screenCopyFailuresSayWhy()
    {
        FakeCompositor compositor({ .screencopy = true });
        QVERIFY(compositor.isValid());
        WlrScreencopyCapture capture(connectTo(compositor));
        // The compositor could not copy (a screen switched off, say): a failed
        // capture with the compositor's reason, never taken for the Windows
        // capture program's failure (which a person is told is PowerShell's).
        const Failure failed = failureOf(capture.captureJpeg(false, 80));
        QVERIFY(failed.kind != ScreenCaptureError::Kind::ProgramFailed);
        QVERIFY2(failed.why.contains(QStringLiteral("could not copy")), qPrintable(failed.why));
        // One flat colour is no picture of work.
        compositor.paint = [](int, int) { return 0u; };
        QCOMPARE(failureOf(capture.captureJpeg(false, 80)).kind, ScreenCaptureError::Kind::Uniform);
        QVERIFY(capture.status().isNotAvailable());
        // A buffer of an impossible size: refused before any copy.
        compositor.frameWidth = 0;
        const Failure impossible = failureOf(capture.captureJpeg(false, 80));
        QVERIFY(impossible.kind != ScreenCaptureError::Kind::ProgramFailed);
        QVERIFY2(impossible.why.contains(QStringLiteral("impossible size")), qPrintable(impossible.why));
    }

    // A capture asked for while the compositor has not yet answered (just
    // after start), whose backend goes before the answer (the person signs
    // out or quits): the capture ends abandoned, touching nothing of it.
    void aCaptureWhoseBackendWentBeforeTheCompositorAnsweredIsAbandoned()
    {
        FakeCompositor compositor({ .screencopy = true });
        QVERIFY(compositor.isValid());
        const auto connection = std::make_shared<WaylandConnection>(compositor.socketName());
        auto capture = std::make_unique<WlrScreencopyCapture>(connection);
        QCoro::Task<QByteArray> pending = capture->captureJpeg(false, 80);
        QVERIFY(!connection->isReady());
        capture.reset();
        test::awaitFailure<AwaitAbandoned>(std::move(pending));
        QVERIFY(connection->isReady());
        QCOMPARE(compositor.captures, 0);
    }

    // A compositor busy at login answers the first sync only after the
    // time-out: until then every facility says it is not working and reads
    // nothing; the late answer still sets each working, and each tells so.
    void aLateAnswerStillSetsTheFacilitiesWorking()
    {
        FakeCompositor compositor({ .extIdle = true, .toplevels = true, .screencopy = true });
        QVERIFY(compositor.isValid());
        compositor.paint = [](int x, int) { return x < 32 ? 0xff0000u : 0x0000ffu; };
        compositor.hold(true);
        const auto connection = std::make_shared<WaylandConnection>(compositor.socketName(), 1ms);
        WaylandIdleTimeSource idle(connection);
        WlrToplevelWindowSource windows(connection);
        WlrScreencopyCapture capture(connection);
        test::await(idle.check());
        test::await(windows.check());
        QVERIFY(!connection->isReady());
        const QList<const FacilityStatus*> statuses { &idle.status(), &windows.status(), &capture.status() };
        for (const FacilityStatus* status : statuses) {
            QVERIFY(status->isNotAvailable());
            QVERIFY2(status->reason().contains(QStringLiteral("answer")), qPrintable(status->reason()));
        }
        QVERIFY(!idle.idleMilliseconds());
        QVERIFY(!test::await(windows.foregroundWindow()));
        QCOMPARE(test::awaitFailure<ScreenCaptureError>(capture.captureJpeg(false, 80)).kind(), ScreenCaptureError::Kind::Refused);
        QList<std::shared_ptr<QSignalSpy>> told;
        for (const FacilityStatus* status : statuses) {
            told.append(std::make_shared<QSignalSpy>(status, &FacilityStatus::changed));
        }

        compositor.hold(false);
        QTRY_VERIFY(connection->isReady());
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            QVERIFY(!told[i]->isEmpty());
        }
        QVERIFY2(idle.status().isWorking(), qPrintable(idle.status().reason()));
        QVERIFY2(windows.status().isWorking(), qPrintable(windows.status().reason()));
        // Screenshots: tried at the first one, as on time.
        QCOMPARE(capture.status().state(), FacilityState::Unchecked);
        QCOMPARE(idle.idleMilliseconds(), std::optional<quint64>(0));
        QTRY_COMPARE(compositor.toplevelManagers.size(), 1);
        compositor.openWindow(QStringLiteral("foot"), QStringLiteral("~/notes"), true);
        const ForegroundWindow foot { std::nullopt, QStringLiteral("foot"), QStringLiteral("~/notes") };
        QTRY_COMPARE(test::await(windows.foregroundWindow()), std::optional<ForegroundWindow>(foot));
        QCOMPARE(captured(capture).size(), QSize(64, 32));
        QVERIFY(capture.status().isWorking());
    }

    // The compositor crashes while the app runs: every facility turns "not
    // available" with the reason, readings are unknown, nothing crashes.
    void aCompositorThatGoesAwayLeavesNothingWorking()
    {
        FakeCompositor compositor({ .extIdle = true, .toplevels = true, .screencopy = true });
        QVERIFY(compositor.isValid());
        const auto connection = connectTo(compositor);
        WaylandIdleTimeSource idle(connection);
        WlrToplevelWindowSource windows(connection);
        WlrScreencopyCapture capture(connection);
        QVERIFY(idle.status().isWorking());
        QVERIFY(windows.status().isWorking());
        QTRY_COMPARE(compositor.toplevelManagers.size(), 1);
        compositor.openWindow(QStringLiteral("foot"), QStringLiteral("shell"), true);

        compositor.goAway();
        QTRY_VERIFY(connection->state() == WaylandConnection::State::Failed);
        for (const FacilityStatus* status : { &idle.status(), &windows.status(), &capture.status() }) {
            QVERIFY(status->isNotAvailable());
            QVERIFY2(status->reason().contains(QStringLiteral("compositor")), qPrintable(status->reason()));
        }
        QVERIFY(!idle.idleMilliseconds());
        QVERIFY(!test::await(windows.foregroundWindow()));
        QCOMPARE(test::awaitFailure<ScreenCaptureError>(capture.captureJpeg(false, 80)).kind(), ScreenCaptureError::Kind::Refused);
    }
};

QTEST_GUILESS_MAIN(TestWaylandBackends)
#include "test_wayland_backends.moc"
