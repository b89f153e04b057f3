// The settings page against the bundled local organisation server, signed in
// as the demo user: Sign Out while a session runs stops the entry (or queues
// the stop when the server cannot be reached) before the user is signed out
// and sent to the sign-in screen; the privacy switches reach the store and
// decide what the next screenshot tells the server.
#include "core/identity/session_control.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/services/activity/activity_service.h"
#include "core/services/consent/consent_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/settings/settings_notifier.h"
#include "core/signin/auth_provider.h"
#include "core/storage/preference_store.h"
#include "core/tracking/session_fixture.h"
#include "core/wiring/service_wiring.h"
#include "features/pages_fixture.h"
#include "features/settings/settings_controller.h"
#include "support/fakes/fake_foreground_window_source.h"
#include "support/fakes/fake_idle_time_source.h"
#include "support/fakes/fake_screen_capture.h"
#include "support/org_server.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// The page's view of a real tracking session, as the timer screen gives it.
class TrackingSessionControl : public SessionControl {
public:
    explicit TrackingSessionControl(TrackingSession& session) : m_session(session) { }
    std::optional<QString> runningEntryId() const override { return m_session.activeEntryIdValue(); }
    QCoro::Task<> stopRunning() override { return m_session._stopTimer(); }
    void endRunningLocally() override { }

private:
    TrackingSession& m_session;
};
} // namespace

class TestPagesOrgServer : public QObject {
    Q_OBJECT

    struct World {
        OrgServer& org;
        ApiFixture fixture;
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        ScriptedDialogs dialogs;
        FakeSystemInfo system;
        std::unique_ptr<TrackingSession> session;
        std::unique_ptr<TrackingSessionControl> control;

        explicit World(OrgServer& server) : org(server)
        {
            qputenv("RODODAV_API_ENDPOINT", org.origin().toUtf8());
            org.control("POST", "/clock", { { "set", double(links.now().millisecondsSinceEpoch()) } });
            (void)QTest::qWaitFor([this] { return !auth().state().isLoading(); });
            await(auth().login(OrgServer::demoEmail(), OrgServer::demoPassword()));
        }
        ~World()
        {
            control.reset();
            session.reset();
            await(container().read(preferenceStoreProvider).flush());
            await(links.store.flush());
        }

        Container& container() { return fixture.container; }
        AuthNotifier& auth() { return container().read(authStateProvider); }
        std::unique_ptr<SettingsController> settingsPage()
        {
            SessionControl& sessions = control ? static_cast<SessionControl&>(*control) : container().read(sessionControlProvider);
            auto page = std::make_unique<SettingsController>(container().read(settingsProvider), &auth(), sessions, system, dialogs.opener);
            (void)QTest::qWaitFor([&] { return !page->deviceInfoLoading(); });
            return page;
        }
        // A session over the app's API, started, and the page's control over it.
        void punchIn()
        {
            await(links.consent.loadForUser("user_1", "org_1"));
            await(links.consent.completeWizard(true, true, true, false, true));
            session = std::make_unique<TrackingSession>(links.links(container().read(rododavApiProvider)), &links.timers, links.clock());
            control = std::make_unique<TrackingSessionControl>(*session);
            session->setSelectedProjectId("proj_website");
            await(session->_startTimer());
        }
        QJsonObject serverEntry(const QString& id)
        {
            for (const QJsonValue& value : org.control("GET", "/state").value("entries").toArray()) {
                if (value.toObject().value("_id").toString() == id) {
                    return value.toObject();
                }
            }
            return {};
        }
        QJsonObject lastScreenshot()
        {
            const QJsonArray shots = org.control("GET", "/state").value("screenshots").toArray();
            return shots.isEmpty() ? QJsonObject() : shots.last().toObject();
        }
    };

private slots:
    void initTestCase() { QVERIFY2(m_org.start(), qPrintable(m_org.errorString())); }
    void init() { QVERIFY(m_org.control("POST", "/reset").value("ok").toBool()); }

    void signOutStopsTheRunningEntryFirst_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("server up: stopped there") << false;
        QTest::newRow("server down: the stop is queued") << true;
    }

    void signOutStopsTheRunningEntryFirst()
    {
        QFETCH(bool, offline);
        World w(m_org);
        QVERIFY(w.auth().current().isAuthenticated());
        w.punchIn();
        QVERIFY(w.session->isTracking());
        const QString id = w.session->activeEntryIdText();
        QCOMPARE(w.serverEntry(id).value("status").toString(), QStringLiteral("active"));
        if (offline) {
            w.org.control("POST", "/down", { { "refuse", true } });
        }

        // What holds at the moment the user is signed out, and after it.
        QStringList seen;
        auto page = w.settingsPage();
        connect(&w.auth(), &AuthNotifier::signedOut, this, [&] {
            const QString status = w.serverEntry(id).value("status").toString();
            const bool queued = !w.links.rows.isEmpty() && w.links.rows.last().type == "stop" && w.links.rows.last().entryId == id;
            seen << "signed out, entry " + status + (queued ? ", stop queued" : "") + (w.session->isTracking() ? ", running" : "");
        });
        connect(page.get(), &SettingsController::navigationRequested, this, [&](const QString& path) { seen << path; });
        w.dialogs.answers.enqueue(true);
        await(page->_askSignOut());

        const QString atSignOut = offline ? "signed out, entry active, stop queued" : "signed out, entry completed";
        QCOMPARE(seen, (QStringList { atSignOut, "/login" }));
        QVERIFY(!w.auth().current().isAuthenticated());
        if (offline) {
            w.org.control("POST", "/up");
        }
    }

    void privacySwitchesReachTheNextScreenshot_data()
    {
        QTest::addColumn<bool>("appUsage");
        QTest::addColumn<bool>("urlTracking");
        QTest::newRow("both on") << true << true;
        QTest::newRow("url tracking off") << true << false;
        QTest::newRow("application usage off") << false << true;
        QTest::newRow("both off") << false << false;
    }

    void privacySwitchesReachTheNextScreenshot()
    {
        QFETCH(bool, appUsage);
        QFETCH(bool, urlTracking);
        World w(m_org);
        Container& c = w.container();
        c.overrideWith(screenCaptureProvider, [](Container&) {
            auto capture = std::make_unique<FakeScreenCapture>();
            capture->bytes = QByteArrayLiteral("\xff\xd8\xff\xe0 picture");
            return std::unique_ptr<ScreenCapture>(std::move(capture));
        });
        c.overrideWith(foregroundWindowSourceProvider, [](Container&) {
            auto windows = std::make_unique<FakeForegroundWindowSource>();
            windows->setWindow(4242, "chrome", "Pull requests · github.com/talvo/rododav - Google Chrome");
            return std::unique_ptr<ForegroundWindowSource>(std::move(windows));
        });
        c.overrideWith(idleTimeSourceProvider, [](Container&) { return std::unique_ptr<IdleTimeSource>(new FakeIdleTimeSource); });
        ConsentService& consent = c.read(consentServiceProvider);
        await(consent.loadForUser(w.auth().current().userId(), w.auth().current().orgId()));
        await(consent.completeWizard(true, true, true, false, true));

        auto page = w.settingsPage();
        page->setAppUsageEnabled(appUsage);
        page->setUrlTrackingEnabled(urlTracking);
        PreferenceStore& store = c.read(preferenceStoreProvider);
        QTRY_COMPARE(store.value("settings_appUsage"), QJsonValue(appUsage));
        QTRY_COMPARE(store.value("settings_urlTracking"), QJsonValue(urlTracking));

        await(c.read(activityServiceProvider).pollWindow());
        await(c.read(screenshotServiceProvider)._captureAndEmit());
        QTRY_VERIFY(!w.lastScreenshot().isEmpty());
        const QJsonObject shot = w.lastScreenshot();
        QVERIFY(shot.value("activeWindow").toString().startsWith("Pull requests"));
        QCOMPARE(shot.value("appName"), appUsage ? QJsonValue("chrome") : QJsonValue(QJsonValue::Null));
        QCOMPARE(shot.value("topApps").toArray().size(), appUsage ? 1 : 0);
        QCOMPARE(shot.value("url"), urlTracking ? QJsonValue("https://github.com/talvo/rododav") : QJsonValue(QJsonValue::Null));
        QCOMPARE(shot.value("topUrls").toArray().size(), urlTracking ? 1 : 0);
        // Nor does the classification sent along tell the site.
        const QString category = shot.value("aiPreClassification").toObject().value("category").toString();
        QCOMPARE(category == "coding", urlTracking);
    }

private:
    OrgServer m_org;
};

QTEST_MAIN(TestPagesOrgServer)
#include "test_pages_org_server.moc"
