// The tracking session against the bundled local organisation server, with
// the real API, the real sync service and a SQLite file: the commands with
// the server up, the same while it is down (queued with the moment the user
// gave them) and replayed when it is back, an entry stopped elsewhere,
// adoption at start, and a wake after the clock jumped.
#include "core/database/app_database.h"
#include "core/network/api_client.h"
#include "core/services/api/api_fixture.h"
#include "core/services/sync/sync_service.h"
#include "core/tracking/session_fixture.h"
#include "core/tracking/sync_command_queue.h"
#include "core/util/fire_and_forget.h"
#include "support/org_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

class TestSessionOrgServer : public QObject {
    Q_OBJECT

    struct World {
        OrgServer& org;
        ApiFixture fixture;
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        std::shared_ptr<AppDatabase> database;
        std::unique_ptr<SyncService> sync;
        std::unique_ptr<RododavApi> api;
        std::unique_ptr<SyncCommandQueue> queue;
        std::unique_ptr<TrackingSession> session;

        explicit World(OrgServer& server) : org(server)
        {
            qputenv("RODODAV_API_ENDPOINT", org.origin().toUtf8());
            const QJsonObject login = org.login();
            await(fixture.tokens().saveTokens(login.value("accessToken").toString(), login.value("refreshToken").toString()));
            org.control("POST", "/clock", { { "set", double(links.now().millisecondsSinceEpoch()) } });
            const Clock dbClock = links.clock();
            database = std::make_shared<AppDatabase>(folder.filePath("rododav.sqlite"), dbClock);
            sync = std::make_unique<SyncService>(database, fixture.client(), SyncService::healthUrlFor(org.apiBaseUrl()), dbClock);
            api = std::make_unique<RododavApi>(fixture.client());
            await(links.consent.loadForUser("user_1", "org_1"));
            await(links.consent.completeWizard(true, true, true, false, true));
            TrackingSessionLinks l = links.links(*api);
            queue = std::make_unique<SyncCommandQueue>(*sync);
            l.queue = queue.get();
            sessionLinks = l;
            session = std::make_unique<TrackingSession>(l, &links.timers, links.clock());
        }
        // The app started again over the same queue: a new session.
        void restart()
        {
            session.reset();
            session = std::make_unique<TrackingSession>(sessionLinks, &links.timers, links.clock());
        }
        TrackingSessionLinks sessionLinks;
        ~World()
        {
            session.reset();
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }

        // Moves both clocks; the session's timers fire on the way.
        void advance(qint64 seconds)
        {
            org.control("POST", "/clock", { { "advanceSeconds", double(seconds) } });
            links.timers.advance(std::chrono::seconds(seconds));
        }
        QString at(qint64 secondsAfterStart) const
        {
            return Instant::fromMicroseconds(start + secondsAfterStart * 1'000'000, true).toIso8601();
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
        void down() { org.control("POST", "/down", { { "refuse", true } }); }
        void up()
        {
            org.control("POST", "/up");
            await(sync->checkConnectivity()); // back online: it starts a pass itself
            QTRY_VERIFY(!sync->isSyncing());
            await(sync->syncAll());
        }
        void punchIn()
        {
            start = links.now().microsecondsSinceEpoch();
            await(session->_startTimer());
            QVERIFY(session->isTracking());
        }
        qint64 start = 0;
    };

private slots:
    void initTestCase() { QVERIFY2(m_org.start(), qPrintable(m_org.errorString())); }
    void init() { QVERIFY(m_org.control("POST", "/reset").value("ok").toBool()); }

    void commandsWithTheServerUp()
    {
        World w(m_org);
        w.session->setSelectedProjectId("proj_website");
        w.session->setDescription("Hero section");
        w.punchIn();
        QCOMPARE(w.links.toastTexts().last(), QString("Timer started — Website Redesign"));
        const QString id = w.session->activeEntryIdText();
        w.advance(600);
        await(w.session->_pauseTimer());
        QVERIFY(w.session->isPaused());
        QCOMPARE(w.session->elapsedSeconds(), qint64(600));
        w.advance(300);
        await(w.session->_resumeTimer());
        QVERIFY(!w.session->isPaused());
        w.advance(120);
        await(w.session->_stopTimer());
        QVERIFY(!w.session->isTracking());
        QVERIFY(w.links.rows.isEmpty());

        const QJsonObject entry = w.serverEntry(id);
        QCOMPARE(entry.value("status").toString(), QString("completed"));
        QCOMPARE(entry.value("description").toString(), QString("Hero section"));
        QCOMPARE(entry.value("totalPausedTime").toInt(), 300);
        QCOMPARE(entry.value("duration").toInt(), 720);
        QCOMPARE(entry.value("endTime").toString(), w.at(1020));
        QVERIFY(!entry.value("lastHeartbeatAt").toString().isEmpty());
        QCOMPARE(w.links.points.size(), 1);
    }

    void commandsWhileDownAreReplayedAtTheirMoment()
    {
        World w(m_org);
        w.punchIn();
        const QString id = w.session->activeEntryIdText();
        w.advance(300);
        w.down();
        await(w.session->_pauseTimer());
        w.advance(120);
        await(w.session->_resumeTimer());
        w.advance(180);
        await(w.session->_stopTimer());
        QCOMPARE(w.links.toastTexts().mid(1),
            (QStringList { "Offline — pause queued for sync", "Offline — resume queued for sync", "Offline — stop queued for sync" }));
        QVERIFY(!w.session->isTracking());

        const QList<PendingOperation> rows = await(w.database->getPendingOps());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].type + rows[1].type + rows[2].type, QString("pauseresumestop"));
        QCOMPARE(OrderedJsonObject::parse(rows[0].payload.toUtf8()).value("clientTime").toString(), w.at(300));
        QCOMPARE(OrderedJsonObject::parse(rows[0].payload.toUtf8()).value("reason").toString(), QString("Break"));
        QCOMPARE(OrderedJsonObject::parse(rows[2].payload.toUtf8()).value("clientTime").toString(), w.at(600));

        w.advance(900); // the server comes back much later
        w.up();
        QCOMPARE(await(w.database->countPending()), qint64(0));
        const QJsonObject entry = w.serverEntry(id);
        QCOMPARE(entry.value("status").toString(), QString("completed"));
        QCOMPARE(entry.value("endTime").toString(), w.at(600)); // not the replay's time
        QCOMPARE(entry.value("totalPausedTime").toInt(), 120);
        QCOMPARE(entry.value("duration").toInt(), 480);
        const QJsonArray pauses = entry.value("pauseHistory").toArray();
        QCOMPARE(pauses.size(), 1);
        QCOMPARE(pauses[0].toObject().value("pausedAt").toString(), w.at(300));
        QCOMPARE(pauses[0].toObject().value("resumedAt").toString(), w.at(420));

        // Each replay carried the key its live attempt had.
        const QJsonArray stops = m_org.control("GET", "/requests?path=/api/time-entries/" + id + "/stop").value("requests").toArray();
        QVERIFY(!stops.isEmpty());
        QCOMPARE(stops.last().toObject().value("headers").toObject().value("x-idempotency-key").toString(), rows[2].idempotencyKey);
    }

    // A command given while its entry still has queued commands goes behind
    // them: a resume given the moment the server is back, before any replay,
    // is not overtaken by the queued pause.
    void aCommandWaitsBehindItsEntrysQueuedOnes()
    {
        World w(m_org);
        w.punchIn();
        const QString id = w.session->activeEntryIdText();
        w.advance(300);
        w.down();
        await(w.session->_pauseTimer());
        QCOMPARE(await(w.database->countPending()), qint64(1));
        // The queued pause started a pass at once (it tried the pause and
        // found the server gone): it ends before the clock moves, or its
        // back-off would be counted from after the minute and hold the rows
        // at the replay below.
        QTRY_VERIFY(!w.sync->isSyncing());
        QVERIFY(w.sync->connectivity() == ConnectivityStatus::offline);
        w.advance(60);
        m_org.control("POST", "/up"); // back, and nothing has probed it yet
        await(w.session->_resumeTimer());
        QVERIFY(!w.session->isPaused());
        const QList<PendingOperation> rows = await(w.database->getPendingOps());
        QCOMPARE(rows.size(), 2); // the resume went behind the pause
        QCOMPARE(rows[0].type + rows[1].type, QString("pauseresume"));

        await(w.sync->checkConnectivity()); // the server answers: the replay runs at once
        QTRY_VERIFY(!w.sync->isSyncing());
        await(w.sync->syncAll());
        QCOMPARE(await(w.database->countPending()), qint64(0));
        const QJsonObject entry = w.serverEntry(id);
        QCOMPARE(entry.value("status").toString(), QString("active")); // running, as the screen says
        const QJsonArray pauses = entry.value("pauseHistory").toArray();
        QCOMPARE(pauses.size(), 1);
        QCOMPARE(pauses[0].toObject().value("pausedAt").toString(), w.at(300));
        QCOMPARE(pauses[0].toObject().value("resumedAt").toString(), w.at(360));
    }

    // Punched out while the server was away, then started again: the entry
    // the server still runs is not taken up (by the start-up adoption nor
    // by Punch In) until its queued stop has gone out, at its moment.
    void anEntryWithAQueuedStopIsNotTakenUpAgain()
    {
        World w(m_org);
        w.punchIn();
        const QString id = w.session->activeEntryIdText();
        w.advance(300);
        // The server answers everything but this entry's stops, its replays too.
        m_org.control("POST", "/faults",
            { { "path", "/api/time-entries/*/stop" }, { "method", "POST" }, { "action", "drop" }, { "persistent", true } });
        await(w.session->_stopTimer());
        QCOMPARE(w.links.toastTexts().last(), QString("Offline — stop queued for sync"));
        const auto beats = [&] {
            return m_org.control("GET", "/requests?path=/api/time-entries/" + id + "/heartbeat").value("requests").toArray().size();
        };
        const qsizetype beatsBefore = beats();
        w.restart();
        w.advance(30);
        const std::optional<TimeEntry> active = await(w.api->getActiveEntry());
        QVERIFY(active && active->id() == id);
        await(w.session->_syncFromActive(*active));
        QVERIFY(!w.session->isTracking());
        QVERIFY(!w.session->isHeartbeatRunning());
        QCOMPARE(w.links.services.running, false);
        await(w.session->_startTimer());
        QVERIFY(!w.session->isTracking());
        QCOMPARE(w.links.toastTexts().last(), QString("Your last stop has not reached the server yet — try again once it has synced"));

        QCOMPARE(w.serverEntry(id).value("status").toString(), QString("active"));
        m_org.control("DELETE", "/faults");
        w.advance(600);
        w.up();
        QCOMPARE(await(w.database->countPending()), qint64(0));
        QCOMPARE(w.serverEntry(id).value("status").toString(), QString("completed"));
        QCOMPARE(w.serverEntry(id).value("endTime").toString(), w.at(300));
        // The answer read before the stop went out, looked at again now that
        // the queue is empty (the window looks whenever the session changes).
        await(w.session->_syncFromActive(*active));
        QVERIFY(!w.session->isTracking());
        w.advance(120);
        QCOMPARE(beats(), beatsBefore);
        w.punchIn(); // a new entry now
        QVERIFY(w.session->activeEntryIdText() != id);
    }

    // A project switch's stop goes behind its entry's queued commands: the
    // break taken while the server was away reaches it first, at its moment,
    // and nothing is refused.
    void aSwitchsStopWaitsBehindTheEntrysQueuedCommands()
    {
        World w(m_org);
        w.punchIn();
        const QString id = w.session->activeEntryIdText();
        w.advance(300);
        w.down();
        await(w.session->_pauseTimer());
        w.advance(60);
        await(w.session->_resumeTimer());
        w.advance(60);
        m_org.control("POST", "/up"); // back, and nothing has probed it yet
        await(w.session->_switchProjectWhileTracking("proj_website"));
        QVERIFY(w.session->isTracking());
        QVERIFY(w.session->activeEntryIdText() != id);

        const QJsonObject old = w.serverEntry(id);
        QCOMPARE(old.value("status").toString(), QString("completed"));
        const QJsonArray pauses = old.value("pauseHistory").toArray();
        QCOMPARE(pauses.size(), 1);
        QCOMPARE(pauses[0].toObject().value("pausedAt").toString(), w.at(300));
        QCOMPARE(pauses[0].toObject().value("resumedAt").toString(), w.at(360));
        QCOMPARE(old.value("endTime").toString(), w.at(420));
        QCOMPARE(old.value("duration").toInt(), 360);
        QCOMPARE(w.serverEntry(w.session->activeEntryIdText()).value("projectId").toString(), QString("proj_website"));
        const QList<PendingOperation> rows = await(w.database->getPendingOps());
        QVERIFY2(rows.isEmpty(), qPrintable(rows.isEmpty() ? QString() : rows[0].type + " " + rows[0].status));
    }

    // The check before a Punch In is bounded as a whole: an answer that
    // trickles in, or one cut off, starts nothing, says so and offers the
    // start again; a slow check that ends well starts the entry at the click.
    void aPunchInWhoseCheckTricklesOrIsCutOffStartsNothing()
    {
        World w(m_org);
        ApiClientSetup setup;
        setup.baseUrl = m_org.apiBaseUrl();
        setup.answerTimeout = 500ms;
        const std::unique_ptr<HttpClient> client = createApiClient(setup);
        RododavApi api(*client);
        TrackingSession session(w.links.links(api), &w.links.timers, w.links.clock());
        const auto requests = [&](const QString& path) {
            return m_org.control("GET", "/requests?path=/api/time-entries/" + path).value("requests").toArray().size();
        };
        const QString active = "/api/time-entries/active";

        // A byte every 100 ms: the whole answer would take seconds.
        m_org.control("POST", "/faults", { { "path", active }, { "action", "trickle" }, { "delayMs", 100 } });
        QElapsedTimer took;
        took.start();
        await(session._startTimer());
        QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!session.isTracking());
        QVERIFY(!session.isStarting());
        QVERIFY(session.startCheckFailed());
        QCOMPARE(w.links.toastTexts().last(),
            QString("Failed to start: could not check for a running entry (The request timed out. Check your connection and retry.)"));

        m_org.control("POST", "/faults", { { "path", active }, { "action", "truncate" } });
        await(session._startTimer());
        QVERIFY(!session.isTracking());
        QCOMPARE(w.links.toastTexts().last(),
            QString("Failed to start: could not check for a running entry (The server's answer could not be read.)"));
        QCOMPARE(requests("start"), 0);

        // Slow, but whole: the entry begins when the person asked.
        m_org.control("POST", "/faults", { { "path", active }, { "action", "delay" }, { "delayMs", 300 } });
        const QString clicked = w.links.now().toUtc().toIso8601();
        const qsizetype reads = requests("active");
        auto punch = session._startTimer();
        QTRY_VERIFY(requests("active") > reads);
        w.advance(20);
        await(std::move(punch));
        QVERIFY(session.isTracking());
        QVERIFY(!session.startCheckFailed());
        QCOMPARE(w.serverEntry(session.activeEntryIdText()).value("startTime").toString(), clicked);
        QCOMPARE(w.links.toastTexts().last(), QString("Timer started — Work session"));
    }

    // The clock shows worked time only, as the server counts it: breaks and
    // idle time resumed as excluded are left out, also after an adoption,
    // offline, and in the stop toast and the tray.
    void theClockEqualsTheServersWorkedSeconds()
    {
        World w(m_org);
        w.punchIn();
        const QString id = w.session->activeEntryIdText();
        const auto worked = [&] { return qint64(w.serverEntry(id).value("duration").toInt()); };
        w.advance(33);
        await(w.session->_pauseTimer());
        w.advance(6);
        await(w.session->_resumeTimer());
        QCOMPARE(w.session->elapsedSeconds(), worked());
        w.advance(10);
        QCOMPARE(w.session->elapsedSeconds(), qint64(43));
        QCOMPARE(w.session->elapsedSeconds(), worked());

        // Quiet since 20 s before the idle pause, resumed with that time
        // excluded; the quiet time counts from the end of the break at most.
        const Instant idleSince = Instant::fromMicroseconds(w.links.now().microsecondsSinceEpoch() - 20'000'000, true);
        await(w.session->_pauseTimer("idle", idleSince));
        w.advance(40);
        await(w.session->_resumeTimer(QString("Resumed — idle time excluded"), false));
        QCOMPARE(w.session->elapsedSeconds(), worked());
        w.advance(7);
        QCOMPARE(w.session->elapsedSeconds(), qint64(40));
        QCOMPARE(w.session->elapsedSeconds(), worked());
        QCOMPARE(w.links.tray.last(), QString("tracking|-|00:00:33")); // the worked time at the resume

        // Offline: a break and an excluded idle period, replayed later.
        w.down();
        await(w.session->_pauseTimer());
        w.advance(15);
        await(w.session->_resumeTimer());
        w.advance(5);
        const Instant quiet = Instant::fromMicroseconds(w.links.now().microsecondsSinceEpoch() - 4'000'000, true);
        await(w.session->_pauseTimer("idle", quiet));
        w.advance(9);
        await(w.session->_resumeTimer(std::nullopt, false));
        w.advance(3);
        w.up();
        QCOMPARE(await(w.database->countPending()), qint64(0));
        QCOMPARE(w.session->elapsedSeconds(), worked());
        QCOMPARE(w.session->elapsedSeconds(), qint64(44));

        w.advance(2);
        await(w.session->_stopTimer());
        QCOMPARE(w.links.toastTexts().last(), QString("Timer stopped — 00:00:46"));
        QCOMPARE(w.serverEntry(id).value("duration").toInt(), 46);
    }

    // A 90-minute entry with a 10-minute break, adopted: 1h 20m, counting on
    // from there (not from the entry's start).
    void anAdoptedEntryKeepsItsBreaksOut()
    {
        World w(m_org);
        const TimeEntry entry = await(w.api->startTimer({ std::nullopt, std::nullopt, std::nullopt, std::nullopt }));
        w.advance(3000);
        await(w.api->pauseTimer(entry.id(), "Break"));
        w.advance(600);
        await(w.api->resumeTimer(entry.id()));
        w.advance(1800);
        const std::optional<TimeEntry> active = await(w.api->getActiveEntry());
        QVERIFY(active);
        await(w.session->_syncFromActive(*active));
        QCOMPARE(w.session->elapsedSeconds(), qint64(4800));
        w.advance(5);
        QCOMPARE(w.session->elapsedSeconds(), qint64(4805));
        QCOMPARE(w.session->elapsedSeconds(), qint64(w.serverEntry(entry.id()).value("duration").toInt()));
    }

    void anEntryStoppedElsewhereClearsTheSession()
    {
        World w(m_org);
        w.punchIn();
        const QString id = w.session->activeEntryIdText();
        w.advance(60);
        await(w.api->stopTimer(id)); // from the web portal
        await(w.session->_stopTimer());
        QVERIFY(!w.session->isTracking());
        QCOMPARE(w.links.toastTexts().last(), QString("This entry was already stopped"));
        QCOMPARE(w.links.isTrackingActive.value(), false);
        QVERIFY(!w.session->isHeartbeatRunning());

        // A resume of a paused entry that was stopped meanwhile ends the same way.
        w.punchIn();
        await(w.session->_pauseTimer());
        await(w.api->stopTimer(w.session->activeEntryIdText()));
        await(w.session->_resumeTimer());
        QVERIFY(!w.session->isTracking());
        QCOMPARE(w.links.toastTexts().last(), QString("This entry was already stopped"));
    }

    void startAdoptsARunningOrPausedEntry()
    {
        World w(m_org);
        const TimeEntry running = await(w.api->startTimer({ QStringLiteral("From the portal"), std::nullopt, std::nullopt, std::nullopt }));
        w.advance(200);
        const std::optional<TimeEntry> active = await(w.api->getActiveEntry());
        QVERIFY(active);
        await(w.session->_syncFromActive(*active));
        QCOMPARE(w.session->activeEntryIdText(), running.id());
        QCOMPARE(w.session->description(), QString("From the portal"));
        w.advance(1);
        QCOMPARE(w.session->elapsedSeconds(), qint64(201));
        await(w.session->_stopTimer());

        World paused(m_org);
        const TimeEntry entry = await(paused.api->startTimer({ std::nullopt, std::nullopt, std::nullopt, std::nullopt }));
        paused.advance(450);
        await(paused.api->pauseTimer(entry.id(), "Break"));
        paused.advance(100);
        await(paused.session->_startTimer());
        QCOMPARE(paused.session->activeEntryIdText(), entry.id());
        QVERIFY(paused.session->isPaused());
        QCOMPARE(paused.session->elapsedSeconds(), qint64(450));
        QCOMPARE(paused.links.toastTexts(), QStringList { "Synced to active session" });
        QCOMPARE(paused.links.tray.last(), QString("paused|-|00:07:30"));
    }

    void wakeAfterATwoMinuteJump()
    {
        World w(m_org);
        w.punchIn();
        w.advance(10);
        // The machine sleeps two minutes; the entry runs on at the server.
        m_org.control("POST", "/clock", { { "advanceSeconds", 120 } });
        w.links.jump(120);
        w.links.timers.advance(1s);
        QCOMPARE(w.links.toastTexts().last(), QString("System resumed — re-syncing entry..."));
        QTRY_COMPARE(m_org.control("GET", "/requests?path=/api/time-entries/active").value("requests").toArray().size(), 2);
        QVERIFY(w.session->isTracking());
        QCOMPARE(w.session->elapsedSeconds(), qint64(131));

        // Stopped on the server during the next sleep: the session clears.
        await(w.api->stopTimer(w.session->activeEntryIdText()));
        w.links.jump(120);
        w.links.timers.advance(1s);
        QTRY_VERIFY(!w.session->isTracking());
        QCOMPARE(w.links.toastTexts().last(), QString("Timer was stopped while system was suspended"));
    }

private:
    OrgServer m_org;
};

QTEST_GUILESS_MAIN(TestSessionOrgServer)
#include "test_session_org_server.moc"
