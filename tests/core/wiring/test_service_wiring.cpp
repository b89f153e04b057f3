// The shared services' wiring: the health address, the queued screenshot's
// metadata under the privacy switches, and the capture hook against a real
// database file and a scripted server that refuses uploads.
#include "support/await.h"
#include "support/fakes/fake_foreground_window_source.h"
#include "support/fakes/fake_idle_time_source.h"
#include "support/fakes/fake_screen_capture.h"
#include "support/fakes/fake_system_info.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/test_identity.h"

#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/network/token_storage.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/platform/system_info/system_info.h"
#include "core/services/activity/activity_service.h"
#include "core/services/activity/native_idle_time.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/services/focus/focus_service.h"
#include "core/services/pomodoro/pomodoro_service.h"
#include "core/services/sync/sync_service.h"
#include "core/settings/settings_notifier.h"
#include "core/storage/memory_secret_store.h"
#include "core/storage/preference_store.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/today_entries_refresh.h"
#include "core/wiring/screenshot_hooks.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using test::RecordedRequest;
using test::ScriptedHttpServer;
using test::ScriptedResponse;
using test::TempHome;
using test::TestIdentity;

Q_DECLARE_METATYPE(rododav::ScreenshotPrivacy)

namespace {

ActivitySnapshot busySnapshot()
{
    ActivitySnapshot s;
    s.activityLevel = 87;
    s.clickEvents = 12;
    s.keyboardEvents = 40;
    s.moveEvents = 52;
    s.activeSeconds = 600;
    s.idleSeconds = 39;
    s.window.title = QStringLiteral("Pull requests · gitlab.com");
    s.window.appName = QStringLiteral("chrome");
    s.window.url = QStringLiteral("https://gitlab.com/merge_requests");
    s.window.host = QStringLiteral("gitlab.com");
    s.topApps = { { QStringLiteral("chrome"), 400 }, { QStringLiteral("Slack"), 200 } };
    s.topUrls = { { QStringLiteral("gitlab.com"), 300 } };
    return s;
}

CapturedScreenshot capture(bool flagged = false, std::optional<QString> reason = std::nullopt)
{
    CapturedScreenshot shot;
    shot.bytes = QByteArray("\xFF\xD8\xFF\xE0jpeg", 8);
    shot.filename = QStringLiteral("screenshot_1700000000000.jpg");
    shot.capturedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    shot.isFlagged = flagged;
    shot.flagReason = std::move(reason);
    return shot;
}

QCoro::Task<DeviceIdentity> fixedIdentity()
{
    co_return DeviceIdentity(DeviceIdentity::Fields { "device-1", "Linux PC", "linux", "Debian 12", "host", "user", "2.1.11" });
}

// The capture hook over a real database file, the configured client against a
// scripted server, an activity service fed by fakes and a consent service.
struct HookRig {
    TempHome home;
    QTemporaryDir dir;
    ScriptedHttpServer server;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<RododavApi> api;
    std::unique_ptr<SyncService> sync;
    test::FakeIdleTimeSource idle;
    NativeIdleTime nativeIdle { idle };
    test::FakeForegroundWindowSource windows;
    qint64 nowMs = 1'700'000'000'000;
    std::unique_ptr<ActivityService> activity;
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<ConsentService> consent;
    StateCell<std::optional<QString>> entryId { std::nullopt };
    ScreenshotPrivacy privacy { true, true };

    explicit HookRig(QString databasePath = {})
    {
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
        test::await(TokenStorage::instance().saveTokens("secret-access-token", "secret-refresh-token"));
        database = std::make_shared<AppDatabase>(databasePath.isEmpty() ? dir.filePath("rododav.sqlite") : databasePath);
        ApiClientSetup setup;
        setup.baseUrl = server.url("/api");
        setup.deviceIdentity = [] { return fixedIdentity(); };
        client = createApiClient(std::move(setup));
        api = std::make_unique<RododavApi>(*client);
        sync = std::make_unique<SyncService>(database, *client, server.url("/health"));
        activity = std::make_unique<ActivityService>(nativeIdle, windows, [this] { return Instant::fromMicroseconds(nowMs * 1000, true); });
        store = std::make_unique<PreferenceStore>(dir.filePath("preferences.json"));
        consent = std::make_unique<ConsentService>(*store);
        test::await(consent->loadForUser("user-1", "org-1"));
        test::await(consent->completeWizard(true, true, true, false, true));
        activity->snapshotAndReset(); // the interval begins now
        server.on("POST", "/api/screenshots", ScriptedResponse::json(503, QJsonObject { { "message", "Service unavailable" } }));
    }

    ScreenshotHookSources sources()
    {
        ScreenshotHookSources s;
        s.api = api.get();
        s.sync = sync.get();
        s.activity = activity.get();
        s.consent = consent.get();
        s.activeEntryId = &entryId;
        s.privacy = [this] { return privacy; };
        return s;
    }

    // One window poll of 10 s on `app` (`title` may name a host).
    void useFor(const QString& app, const QString& title)
    {
        windows.setWindow(4242, app, title);
        test::await(activity->pollWindow());
    }
};

} // namespace

class TestServiceWiring : public QObject {
    Q_OBJECT

private slots:
    void healthAddress_data()
    {
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<QString>("health");
        QTest::newRow("api at the end") << "https://a.example/api"
                                        << "https://a.example/health";
        QTest::newRow("deeper api") << "http://127.0.0.1:8080/v2/api"
                                    << "http://127.0.0.1:8080/v2/health";
        QTest::newRow("only the last api") << "https://a.example/api/api"
                                           << "https://a.example/api/health";
        QTest::newRow("no api") << "https://a.example"
                                << "https://a.example/health";
        QTest::newRow("apis is not api") << "https://a.example/apis"
                                         << "https://a.example/apis/health";
        QTest::newRow("trailing slash kept") << "https://a.example/api/"
                                             << "https://a.example/api//health";
    }

    void healthAddress()
    {
        QFETCH(QString, apiBase);
        QFETCH(QString, health);
        QCOMPARE(SyncService::healthUrlFor(apiBase), health);
    }

    void syncServiceProbesTheEndpointsHealth()
    {
        test::TempHome home;
        qputenv("RODODAV_API_ENDPOINT", "http://127.0.0.1:9");
        Container container;
        installServiceWiring(container);
        QCOMPARE(container.read(syncServiceProvider).healthUrl(), QStringLiteral("http://127.0.0.1:9/health"));
        test::await(AppDatabase::closeDatabase());
        qunsetenv("RODODAV_API_ENDPOINT");
    }

    void screenshotServiceFromTheContainerQueuesARefusedUpload()
    {
        TempHome home;
        ScriptedHttpServer server;
        server.on("POST", "/api/screenshots", ScriptedResponse::json(503, QJsonObject { { "message", "Down for maintenance" } }));
        qputenv("RODODAV_API_ENDPOINT", server.origin().toUtf8());
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
        Container container;
        installServiceWiring(container);
        container.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new test::FakeSystemInfo); });
        container.overrideWith(
            screenCaptureProvider, [](Container&) { return std::unique_ptr<ScreenCapture>(new test::FakeScreenCapture); });
        container.overrideWith(
            idleTimeSourceProvider, [](Container&) { return std::unique_ptr<IdleTimeSource>(new test::FakeIdleTimeSource); });
        container.overrideWith(foregroundWindowSourceProvider, [](Container&) {
            auto windows = std::make_unique<test::FakeForegroundWindowSource>();
            windows->setWindow(99, "code", "notes.md");
            return std::unique_ptr<ForegroundWindowSource>(std::move(windows));
        });

        ScreenshotService& service = container.read(screenshotServiceProvider);
        QCOMPARE(service.settings(), ScreenshotSettings {});
        QSignalSpy errors(&service, &ScreenshotService::errorEvent);
        test::await(service._captureAndEmit());
        QCOMPARE(errors.size(), 1); // no consent loaded yet
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("consent_blocked"));

        ConsentService& consent = container.read(consentServiceProvider);
        test::await(consent.loadForUser("user-1", "org-1"));
        test::await(consent.completeWizard(true, true, true, false, true));
        container.read(activeEntryIdProvider).set(QStringLiteral("entry-3"));
        test::await(service._captureAndEmit());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(server.count("POST", "/api/screenshots"), 1);
        const QList<PendingScreenshot> rows = test::await(container.read(databaseProvider)->getPendingScreenshots());
        QCOMPARE(rows.size(), 1);
        const QJsonObject metadata = QJsonDocument::fromJson(rows[0].metadata.toUtf8()).object();
        QCOMPARE(metadata.value("timeEntryId").toString(), QStringLiteral("entry-3"));
        QCOMPARE(metadata.value("activeWindow").toString(), QStringLiteral("notes.md"));
        QVERIFY(!metadata.contains("appName")); // application usage is off by default

        test::await(AppDatabase::closeDatabase());
        qunsetenv("RODODAV_API_ENDPOINT");
    }

    void focusAndPomodoroStartIdle()
    {
        TempHome home;
        Container container;
        QCOMPARE(container.read(focusServiceProvider).state(), FocusState {});
        QCOMPARE(container.read(pomodoroProvider).state(), PomodoroState {});
    }

    // Today's entries feed views alone: no request for them while the window
    // is hidden, one when it is shown again.
    void todayEntriesRefreshWaitsForTheWindow()
    {
        Container shared;
        TestIdentity identity(shared);
        Container& container = identity.scope();
        int fetches = 0;
        shared.overrideWith(todayEntriesProvider, [&fetches](Container&) {
            return std::make_unique<AsyncValue<QList<TimeEntry>>>([&fetches]() -> QCoro::Task<QList<TimeEntry>> {
                ++fetches;
                co_return QList<TimeEntry> {};
            });
        });
        container.read(todayEntriesProvider);
        QCOMPARE(fetches, 1);
        refreshTodayEntriesWhenShown(container);
        QCOMPARE(fetches, 2);

        StateCell<bool>& shown = container.read(windowShownProvider);
        shown.set(false);
        refreshTodayEntriesWhenShown(container);
        refreshTodayEntriesWhenShown(container);
        QCOMPARE(fetches, 2);
        shown.set(true);
        QCOMPARE(fetches, 3);
        shown.set(false);
        shown.set(true); // nothing was held
        QCOMPARE(fetches, 3);
    }

    void activeEntryIdStartsEmpty()
    {
        Container container;
        QCOMPARE(container.read(activeEntryIdProvider).value(), std::nullopt);
    }

    void metadata_data()
    {
        QTest::addColumn<ScreenshotPrivacy>("privacy");
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<bool>("emptyLists");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("topApps");
        QTest::addColumn<QString>("topUrls");
        const QString apps = QStringLiteral(R"([{"name":"chrome","duration":400},{"name":"Slack","duration":200}])");
        const QString hosts = QStringLiteral(R"([{"domain":"gitlab.com","duration":300}])");
        const QStringList head = { "activityLevel", "clickEvents", "kbEvents", "moveEvents", "activeTime", "idleTime", "activeWindow" };
        QTest::newRow("both on, entry running")
            << ScreenshotPrivacy { true, true } << true << false
            << head + QStringList { "appName", "url", "isBlurred", "timeEntryId", "topApps", "topUrls", "aiPreClassification" } << apps
            << hosts;
        QTest::newRow("both on, no entry") << ScreenshotPrivacy { true,
            true } << false << false << head + QStringList { "appName", "url", "isBlurred", "topApps", "topUrls", "aiPreClassification" }
                                           << apps << hosts;
        QTest::newRow("both off (the default)")
            << ScreenshotPrivacy {} << true << false
            << head + QStringList { "isBlurred", "timeEntryId", "topApps", "topUrls", "aiPreClassification" } << "[]"
            << "[]";
        QTest::newRow("url tracking off") << ScreenshotPrivacy { true, false } << true << false
                                          << head
                + QStringList { "appName", "isBlurred", "timeEntryId", "topApps", "topUrls", "aiPreClassification" }
                                          << apps << "[]";
        QTest::newRow("app usage off") << ScreenshotPrivacy { false,
            true } << true << false << head + QStringList { "url", "isBlurred", "timeEntryId", "topApps", "topUrls", "aiPreClassification" }
                                       << "[]" << hosts;
        QTest::newRow("empty lists, no url") << ScreenshotPrivacy { true, true } << false << true
                                             << head + QStringList { "appName", "isBlurred", "topApps", "topUrls", "aiPreClassification" }
                                             << "[]"
                                             << "[]";
    }

    void metadata()
    {
        QFETCH(ScreenshotPrivacy, privacy);
        QFETCH(bool, withEntry);
        QFETCH(bool, emptyLists);
        QFETCH(QStringList, keys);
        QFETCH(QString, topApps);
        QFETCH(QString, topUrls);
        ActivitySnapshot snapshot = busySnapshot();
        if (emptyLists) {
            snapshot.topApps.clear();
            snapshot.topUrls.clear();
            snapshot.window.url.reset();
        }
        const ScreenshotClassification classification = classifySnapshot(snapshot);
        const OrderedJsonObject metadata = queuedScreenshotMetadata(
            snapshot, true, withEntry ? std::optional<QString>("entry-7") : std::nullopt, classification, privacy);
        QCOMPARE(metadata.keys(), keys);
        for (const auto& [key, text] : metadata.entries()) {
            QVERIFY2(text.startsWith('"'), qPrintable(key + " is not text"));
        }
        QCOMPARE(metadata.value("activityLevel"), QJsonValue("87"));
        QCOMPARE(metadata.value("clickEvents"), QJsonValue("12"));
        QCOMPARE(metadata.value("kbEvents"), QJsonValue("40"));
        QCOMPARE(metadata.value("moveEvents"), QJsonValue("52"));
        QCOMPARE(metadata.value("activeTime"), QJsonValue("600"));
        QCOMPARE(metadata.value("idleTime"), QJsonValue("39"));
        QCOMPARE(metadata.value("activeWindow"), QJsonValue(snapshot.window.title));
        QCOMPARE(metadata.value("isBlurred"), QJsonValue("true"));
        QCOMPARE(metadata.value("topApps").toString(), topApps);
        QCOMPARE(metadata.value("topUrls").toString(), topUrls);
        QCOMPARE(metadata.value("aiPreClassification").toString(), QString::fromUtf8(classification.toJson().toJson()));
        if (withEntry) {
            QCOMPARE(metadata.value("timeEntryId"), QJsonValue("entry-7"));
        }
        if (keys.contains("url")) {
            QCOMPARE(metadata.value("url"), QJsonValue("https://gitlab.com/merge_requests"));
        }
    }

    void uploadLeavesOutWhatTheSwitchesName()
    {
        const ActivitySnapshot snapshot = busySnapshot();
        const ScreenshotUpload off = screenshotUploadFor(capture(), snapshot, std::nullopt, classifySnapshot(snapshot), {});
        QCOMPARE(off.appName, std::nullopt);
        QCOMPARE(off.url, std::nullopt);
        QVERIFY(off.topApps.isEmpty());
        QVERIFY(off.topUrls.isEmpty());
        QCOMPARE(off.activeWindow, snapshot.window.title);
        const ScreenshotUpload on
            = screenshotUploadFor(capture(), snapshot, QStringLiteral("e1"), classifySnapshot(snapshot), { true, true });
        QCOMPARE(on.appName, QStringLiteral("chrome"));
        QCOMPARE(on.url, QStringLiteral("https://gitlab.com/merge_requests"));
        QCOMPARE(on.topApps.size(), 2);
        QCOMPARE(on.topUrls.size(), 1);
        QCOMPARE(on.timeEntryId, QStringLiteral("e1"));
        QCOMPARE(on.timestamp, Instant::fromDateTime(capture().capturedAt));
    }

    void failedUploadIsQueuedWithItsMetadata()
    {
        HookRig rig;
        rig.entryId.set(QStringLiteral("entry-9"));
        rig.useFor("chrome", "Docs · github.com");
        rig.nowMs += 10'000;
        test::LogCapture logs;
        test::await(uploadOrQueueScreenshot(rig.sources(), capture()));

        QCOMPARE(rig.server.count("POST", "/api/screenshots"), 1);
        const RecordedRequest sent = rig.server.last("POST", "/api/screenshots");
        QCOMPARE(sent.part("appName")->text(), QStringLiteral("chrome"));
        QCOMPARE(sent.part("timeEntryId")->text(), QStringLiteral("entry-9"));

        const QList<PendingScreenshot> rows = test::await(rig.database->getPendingScreenshots());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].filename, capture().filename);
        QCOMPARE(rows[0].imageBytes, capture().bytes);
        const QJsonObject metadata = QJsonDocument::fromJson(rows[0].metadata.toUtf8()).object();
        QCOMPARE(metadata.value("timeEntryId").toString(), QStringLiteral("entry-9"));
        QCOMPARE(metadata.value("appName").toString(), QStringLiteral("chrome"));
        QCOMPARE(metadata.value("url").toString(), QStringLiteral("https://github.com"));
        QCOMPARE(metadata.value("topApps").toString(), QStringLiteral(R"([{"name":"chrome","duration":10}])"));
        QCOMPARE(metadata.value("topUrls").toString(), QStringLiteral(R"([{"domain":"github.com","duration":10}])"));
        QCOMPARE(metadata.value("activeTime").toString(), QStringLiteral("10"));
        QCOMPARE(metadata.keys().size(), 15);
        // The key of the capture: the one the live upload carried, kept for every replay.
        QVERIFY(sent.header("X-Idempotency-Key").startsWith("ss_"));
        QCOMPARE(metadata.value("idempotencyKey").toString(), QString::fromUtf8(sent.header("X-Idempotency-Key")));

        // Only the API's message is logged: the error record keeps the request and its token.
        QVERIFY2(logs.containsPart("[Services] Screenshot upload failed, queuing offline: ApiException(503)"),
            qPrintable(logs.lines().join('\n')));
        for (const QString& line : logs.lines()) {
            QVERIFY(!line.contains("secret-access-token"));
            QVERIFY(!line.contains("Authorization"));
        }
        // The snapshot reset the counters for the next interval.
        QVERIFY(rig.activity->peek().topApps.isEmpty());
    }

    // The app closes (its container and sync service go) while a capture is
    // on its way: the failed upload is let go, nothing touches the dead service.
    void failedUploadAfterTheSyncServiceWentIsDropped()
    {
        HookRig rig;
        test::LogCapture logs;
        auto uploading = uploadOrQueueScreenshot(rig.sources(), capture());
        rig.sync.reset();
        test::await(std::move(uploading));

        QCOMPARE(rig.server.count("POST", "/api/screenshots"), 1);
        QVERIFY2(logs.containsPart("[Services] Screenshot upload failed while the app was closing, not queued"),
            qPrintable(logs.lines().join('\n')));
        QVERIFY(test::await(rig.database->getPendingScreenshots()).isEmpty());
    }

    void failedUploadWithSwitchesOffQueuesNoNames()
    {
        HookRig rig;
        rig.privacy = {};
        rig.useFor("chrome", "Docs · github.com");
        test::await(uploadOrQueueScreenshot(rig.sources(), capture()));
        const RecordedRequest sent = rig.server.last("POST", "/api/screenshots");
        QVERIFY(!sent.part("appName"));
        QVERIFY(!sent.part("url"));
        QVERIFY(!sent.part("topApps"));
        QVERIFY(!sent.part("topUrls"));
        QVERIFY(!sent.part("timeEntryId"));
        const QList<PendingScreenshot> rows = test::await(rig.database->getPendingScreenshots());
        QCOMPARE(rows.size(), 1);
        const QJsonObject metadata = QJsonDocument::fromJson(rows[0].metadata.toUtf8()).object();
        QVERIFY(!metadata.contains("appName"));
        QVERIFY(!metadata.contains("url"));
        QVERIFY(!metadata.contains("timeEntryId"));
        QCOMPARE(metadata.value("topApps").toString(), QStringLiteral("[]"));
        QCOMPARE(metadata.value("topUrls").toString(), QStringLiteral("[]"));
        QVERIFY(!rows[0].metadata.contains("\"chrome\""));
        QVERIFY(!rows[0].metadata.contains("https://github.com"));
    }

    void successfulUploadQueuesNothing()
    {
        HookRig rig;
        rig.server.on("POST", "/api/screenshots", ScriptedResponse::envelope(QJsonObject {}));
        test::await(uploadOrQueueScreenshot(rig.sources(), capture()));
        QCOMPARE(rig.server.count("POST", "/api/screenshots"), 1);
        QCOMPARE(test::await(rig.database->getPendingScreenshots()).size(), 0);
    }

    void flaggedCaptureKeepsTheCounters_data()
    {
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<QString>("line");
        QTest::newRow("with reason") << std::optional<QString>("flagged_banking") << "[Services] Screenshot skipped: flagged_banking";
        QTest::newRow("without reason") << std::optional<QString>() << "[Services] Screenshot skipped: flagged";
    }

    void flaggedCaptureKeepsTheCounters()
    {
        QFETCH(std::optional<QString>, reason);
        QFETCH(QString, line);
        HookRig rig;
        rig.useFor("code", "main.cpp");
        test::LogCapture logs;
        test::await(uploadOrQueueScreenshot(rig.sources(), capture(true, reason)));
        QVERIFY(logs.contains(line));
        QCOMPARE(rig.server.count("POST", "/api/screenshots"), 0);
        QCOMPARE(test::await(rig.database->getPendingScreenshots()).size(), 0);

        // The next capture carries both intervals.
        rig.useFor("code", "main.cpp");
        test::await(uploadOrQueueScreenshot(rig.sources(), capture()));
        const QList<PendingScreenshot> rows = test::await(rig.database->getPendingScreenshots());
        QCOMPARE(rows.size(), 1);
        const QJsonObject metadata = QJsonDocument::fromJson(rows[0].metadata.toUtf8()).object();
        QCOMPARE(metadata.value("topApps").toString(), QStringLiteral(R"([{"name":"code","duration":20}])"));
    }

    void queueFailureReachesTheCaller()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HookRig rig(dir.filePath("not-a-folder/rododav.sqlite"));
        bool threw = false;
        try {
            test::await(uploadOrQueueScreenshot(rig.sources(), capture()));
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
    }

    void captureAfterScreenshotsWereTurnedOffStaysHere()
    {
        HookRig rig;
        rig.server.on("POST", "/api/screenshots", ScriptedResponse::envelope(QJsonObject {}));
        rig.useFor("code", "main.cpp");
        test::await(rig.consent->changeChoice(ConsentService::Evidence::screenshots, false));
        test::LogCapture logs;
        test::await(uploadOrQueueScreenshot(rig.sources(), capture()));
        QVERIFY(logs.contains("[Services] Screenshot dropped: screenshots are turned off"));
        QCOMPARE(rig.server.count("POST", "/api/screenshots"), 0);
        QCOMPARE(test::await(rig.database->getPendingScreenshots()).size(), 0);
        QVERIFY(!rig.activity->peek().topApps.isEmpty()); // the activity stays for the next one
    }

    void hooksFollowConsentAndActivity()
    {
        HookRig rig;
        rig.consent = std::make_unique<ConsentService>(*rig.store); // nothing loaded
        const ScreenshotHooks hooks = screenshotHooksFor(rig.sources());
        // Nothing is loaded yet: every flag is off.
        QVERIFY(!hooks.canCapture());
        test::await(rig.consent->loadForUser("user-1", "org-1"));
        test::await(rig.consent->completeWizard(true, true, true, false, true));
        QVERIFY(hooks.canCapture());

        // The sensitivity check reads the window even with the switches off.
        rig.privacy = {};
        rig.windows.setWindow(1, "firefox", "Accounts · chase.com");
        test::await(hooks.readActiveWindow());
        const ScreenshotClassification classification = hooks.classify();
        QCOMPARE(classification, classifySnapshot(rig.activity->peek()));
        QVERIFY(ScreenshotService::isSensitive(classification));
    }

    void activityCountsOnlyUnderItsSwitches()
    {
        test::TempHome home;
        Container container;
        auto idle = std::make_unique<test::FakeIdleTimeSource>();
        auto windows = std::make_unique<test::FakeForegroundWindowSource>();
        windows->setWindow(7, "chrome", "Issue · github.com");
        container.overrideWith(idleTimeSourceProvider, [&](Container&) { return std::unique_ptr<IdleTimeSource>(std::move(idle)); });
        container.overrideWith(
            foregroundWindowSourceProvider, [&](Container&) { return std::unique_ptr<ForegroundWindowSource>(std::move(windows)); });
        ActivityService& activity = container.read(activityServiceProvider);
        test::await(activity.pollWindow());
        // Both switches are off by default: no names are kept, the window still is.
        QVERIFY(activity.peek().topApps.isEmpty());
        QVERIFY(activity.peek().topUrls.isEmpty());
        QCOMPARE(activity.peek().window.host, QStringLiteral("github.com"));

        SettingsNotifier& settings = container.read(settingsProvider);
        test::await(settings.update([](const AppSettings& s) { return s.copyWith({ .appUsageEnabled = true }); }));
        test::await(activity.pollWindow());
        QCOMPARE(activity.peek().topApps, (QList<AppUsage> { { "chrome", 10 } }));
        QVERIFY(activity.peek().topUrls.isEmpty());

        test::await(settings.update([](const AppSettings& s) { return s.copyWith({ .urlTrackingEnabled = true }); }));
        test::await(activity.pollWindow());
        QCOMPARE(activity.peek().topUrls, (QList<UrlUsage> { { "github.com", 10 } }));
    }
};

QTEST_GUILESS_MAIN(TestServiceWiring)
#include "test_service_wiring.moc"
