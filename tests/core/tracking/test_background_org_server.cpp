// A session made from the container's links against the bundled local
// organisation server: its background work runs the container's real
// services (over fake desktop sources), holds screenshots and activity
// during a break, and follows the server's live events over Socket.IO: new
// screenshot settings, and an entry stopped elsewhere that ends the session;
// an idle period pauses the entry with the moment it began, and "Exclude &
// resume" leaves the whole quiet time out of the worked time.
#include "core/identity/identity_scope.h"
#include "core/identity/tracking_session_wiring.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/keep_awake/keep_awake.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/services/activity/activity_service.h"
#include "core/services/activity/idle_service.h"
#include "core/services/activity/native_idle_time.h"
#include "core/services/api/api_fixture.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/services/desktop/power_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/socket/socket_service.h"
#include "core/storage/preference_store.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/session_dialogs.h"
#include "support/fakes/fake_foreground_window_source.h"
#include "support/fakes/fake_idle_time_source.h"
#include "support/fakes/fake_keep_awake.h"
#include "support/fakes/fake_screen_capture.h"
#include "support/org_server.h"
#include "support/test_identity.h"

#include <QJsonArray>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

// One local organisation server serves the whole run; it is started once and reset to a clean
// state before each test.
class TestBackgroundOrgServer : public QObject {
    Q_OBJECT

    OrgServer m_org;

    // Builds a container that talks to the local server, swaps the desktop sources for fakes,
    // signs in, completes consent and then creates the session. Creating the session last means
    // its links see the finished setup.
    struct World {
        OrgServer& org;
        ApiFixture fixture;
        std::unique_ptr<TestIdentity> identity;
        std::unique_ptr<TrackingSession> session;
        FakeIdleTimeSource* idleTime = nullptr;
        // Integer division followed by multiplication drops the milliseconds, e.g. 12345 becomes
        // 12000, so this test's clock always sits on a whole second.
        qint64 nowMs = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;

        explicit World(OrgServer& server) : org(server)
        {
            // Points both the HTTP API and the socket at the local server.
            qputenv("RODODAV_API_ENDPOINT", org.origin().toUtf8());
            qputenv("RODODAV_SOCKET_ENDPOINT", org.origin().toUtf8());
            Container& c = fixture.container;
            // `idleTime` stays null until the container first builds the idle time source through
            // this override.
            c.overrideWith(idleTimeSourceProvider, [this](Container&) {
                auto fake = std::make_unique<FakeIdleTimeSource>();
                idleTime = fake.get();
                return std::unique_ptr<IdleTimeSource>(std::move(fake));
            });
            // The idle monitor's clock moves with the server's.
            c.overrideWith(idleServiceProvider, [this](Container& container) {
                // The clock reads `nowMs` on every check, so advance() moves the idle monitor's
                // time together with the server's.
                return std::make_unique<IdleService>(container.read(nativeIdleTimeProvider), 300, 5000, true, IdleBehavior::autoPause,
                    [this] { return Instant::fromMicroseconds(nowMs * 1000, true); });
            });
            // The server clock starts at the same instant as `nowMs`, so timestamps on both sides
            // agree.
            org.control("POST", "/clock", { { "set", double(nowMs) } });
            c.overrideWith(foregroundWindowSourceProvider,
                [](Container&) { return std::unique_ptr<ForegroundWindowSource>(new FakeForegroundWindowSource); });
            c.overrideWith(screenCaptureProvider, [](Container&) { return std::unique_ptr<ScreenCapture>(new FakeScreenCapture); });
            c.overrideWith(keepAwakeProvider, [](Container&) { return std::unique_ptr<KeepAwake>(new FakeKeepAwake); });
            const QJsonObject login = org.login();
            // The tokens are stored before the session exists, so its first API calls are already
            // signed in.
            await(fixture.tokens().saveTokens(login.value("accessToken").toString(), login.value("refreshToken").toString()));
            const QString userId = login.value("user").toObject().value("_id").toString();
            ConsentService& consent = c.read(consentServiceProvider);
            await(consent.loadForUser(userId, login.value("organization").toObject().value("_id").toString()));
            // In the order screenshots, activity, idle detection, webcam verification, data usage:
            // everything is granted except the webcam.
            await(consent.completeWizard(true, true, true, false, true));
            identity = std::make_unique<TestIdentity>(c, userId, login.value("organization").toObject().value("_id").toString());
            session = std::make_unique<TrackingSession>(trackingSessionLinksFor(identity->scope()));
        }
        ~World()
        {
            // The session goes first because its links point into the identity scope and the
            // container. Pending preferences are then flushed before the fixture is torn down.
            session.reset();
            identity.reset();
            fixture.container.read(socketServiceProvider).disconnect();
            // peek yields null when the store was never built, and then there is nothing to flush.
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            qunsetenv("RODODAV_SOCKET_ENDPOINT");
        }
        template <class T> T& read(const Provider<T>& provider) { return fixture.container.read(provider); }
        // Moves the local clock and the server's clock by the same number of seconds.
        void advance(qint64 seconds)
        {
            nowMs += seconds * 1000;
            org.control("POST", "/clock", { { "advanceSeconds", double(seconds) } });
        }
        // Turns a millisecond time into ISO text so it can be compared with the timestamps the
        // server stores.
        QString at(qint64 ms) const { return Instant::fromMicroseconds(ms * 1000, true).toIso8601(); }
        QStringList toasts()
        {
            QStringList texts;
            for (const Toast& toast : read(toastProvider).toasts()) {
                texts << toast.message;
            }
            return texts;
        }
        QJsonObject serverEntry(const QString& id)
        {
            // Looks in the server's whole state and returns an empty object when no entry has that
            // id.
            for (const QJsonValue& value : org.control("GET", "/state").value("entries").toArray()) {
                if (value.toObject().value("_id").toString() == id) {
                    return value.toObject();
                }
            }
            return {};
        }
    };

private slots:
    void initTestCase() { QVERIFY2(m_org.start(), qPrintable(m_org.errorString())); }
    void init() { QVERIFY(m_org.control("POST", "/reset").value("ok").toBool()); }

    void liveEventsReachTheSessionsBackgroundWork()
    {
        World w(m_org);
        w.session->setSelectedProjectId("proj_website");
        await(w.session->_startTimer());
        QVERIFY(w.session->isTracking());
        const QString id = w.session->activeEntryIdText();

        // The container's services run with the session.
        QVERIFY(w.read(activityServiceProvider).isRunning());
        QVERIFY(w.read(idleServiceProvider).isMonitoring());
        QVERIFY(w.read(screenshotServiceProvider).isRunning());
        // Sleep prevention may be switched on after the start returns, so the check polls.
        QTRY_VERIFY(w.read(powerServiceProvider).isPreventingSleep());
        QTRY_COMPARE(w.session->screenshotCount(), 1); // the first capture comes at once
        QTRY_COMPARE(w.read(socketServiceProvider).state(), SocketState::connected);

        // A break holds screenshots and activity; the idle monitor goes on.
        await(w.session->_pauseTimer());
        QVERIFY(w.session->isPaused());
        QVERIFY(!w.read(activityServiceProvider).isRunning());
        QVERIFY(!w.read(screenshotServiceProvider).isRunning());
        QVERIFY(w.read(idleServiceProvider).isMonitoring());
        await(w.session->_resumeTimer());
        QVERIFY(w.read(screenshotServiceProvider).isRunning());

        // Quiet for 350 s: paused with the moment it began; back 200 s later,
        // the dialog's "Exclude & resume" takes the whole quiet time out.
        QList<int> asked;
        w.read(sessionDialogsProvider).showIdleReturn = [&asked](int seconds) -> QCoro::Task<IdleReturnChoice> {
            asked << seconds;
            co_return IdleReturnChoice::excludeAndResume;
        };
        // The moment the quiet time is measured from; the later expectations are offsets from it.
        const qint64 startMs = w.nowMs;
        w.advance(400);
        // After 400 s with 350 s of reported idle, the quiet time began at 400 − 350 = 50 s, which
        // gives idleSince = start + 50 000 ms and pausedAt = start + 400 000 ms.
        w.idleTime->setSeconds(350);
        w.read(idleServiceProvider).check();
        QTRY_VERIFY(w.session->isPaused());
        QVERIFY(!w.read(screenshotServiceProvider).isRunning());
        w.advance(200);
        // Idle falls back to 0 another 200 s on, so the person has returned. The dialog is asked
        // once with the whole quiet time, 350 + 200 = 550 s.
        w.idleTime->setSeconds(0);
        w.read(idleServiceProvider).check();
        QCOMPARE(asked, QList<int>({ 550 }));
        QTRY_VERIFY(!w.session->isPaused());
        QTRY_VERIFY(w.toasts().contains("Resumed — idle time excluded"));
        const QJsonArray pauses = w.serverEntry(id).value("pauseHistory").toArray();
        // The manual break from earlier plus the idle pause.
        QCOMPARE(pauses.size(), 2);
        const QJsonObject idlePause = pauses.at(1).toObject();
        QCOMPARE(idlePause.value("reason").toString(), QString("idle"));
        QCOMPARE(idlePause.value("idleSince").toString(), w.at(startMs + 50'000));
        QCOMPARE(idlePause.value("pausedAt").toString(), w.at(startMs + 400'000));
        // The default of true makes a missing field fail the comparison instead of passing as
        // false.
        QCOMPARE(idlePause.value("includeIdle").toBool(true), false);
        QCOMPARE(idlePause.value("duration").toInt(), 550);

        // The server's new settings, whole numbers taken by dropping the fraction.
        w.org.control(
            "POST", "/emit", { { "event", "screenshot:settings" }, { "data", QJsonObject { { "screenshotsPerInterval", 4.7 } } } });
        QTRY_COMPARE(w.read(screenshotServiceProvider).settings().screenshotsPerInterval(), 4);

        // Stopped from another device: the server's event ends the local session.
        await(w.read(rododavApiProvider).stopTimer(id));
        QTRY_VERIFY(!w.session->isTracking());
        QCOMPARE(w.serverEntry(id).value("status").toString(), QString("completed"));
        QVERIFY(w.toasts().contains("This entry was already stopped"));
        QVERIFY(!w.read(activityServiceProvider).isRunning());
        QVERIFY(!w.read(idleServiceProvider).isMonitoring());
        QVERIFY(!w.read(screenshotServiceProvider).isRunning());
        QTRY_VERIFY(!w.read(powerServiceProvider).isPreventingSleep());
        // The connection stays open for the rest of the run.
        QCOMPARE(w.read(socketServiceProvider).state(), SocketState::connected);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundOrgServer)
#include "test_background_org_server.moc"
