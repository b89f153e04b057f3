// The offline queue against the bundled local organisation server, which
// honours idempotency keys and injects the faults of a hostile network: a
// command whose answer was lost is not applied a second time, and an
// answer that says nothing about the command never gives it up.
#include "core/database/app_database.h"
#include "core/network/error_mapping_interceptor.h"
#include "core/network/http_cancel_token.h"
#include "core/network/http_client.h"
#include "core/services/sync/sync_service.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/org_server.h"
#include "sync_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

class TestSyncOrgServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }

    void aStopWhoseAnswerWasLostEndsTheEntryOnceWhenReplayed()
    {
        QTemporaryDir dir;
        HttpClientOptions options;
        options.baseUrl = m_server.apiBaseUrl();
        options.connectTimeout = 5s;
        options.sendTimeout = 5s;
        options.receiveTimeout = 5s;
        options.headers.set("Authorization", "Bearer " + m_server.login().value("accessToken").toString());
        HttpClient client(options);
        auto database = std::make_shared<AppDatabase>(dir.filePath("rododav.sqlite"));
        SyncService service(database, client, m_server.origin() + "/health");

        OrderedJsonObject start { { "source", "desktop" } };
        HttpRequest startRequest = HttpRequest::post("/time-entries/start");
        startRequest.withJson(start);
        const HttpResponse started = await(client.fetch(startRequest));
        const QString entryId = started.data.toObject().value("data").toObject().value("_id").toString(); // no envelope interceptor here
        QVERIFY2(!entryId.isEmpty(), qPrintable(QString::fromUtf8(toJsonText(started.data))));
        QVERIFY(!entryId.isEmpty());

        // The stop takes effect, but its answer never arrives (nor that of Qt's own resend).
        m_server.control("POST", "/faults",
            { { "path", "/api/time-entries/*/stop" }, { "action", "drop" }, { "when", "after" }, { "persistent", true } });
        const QString key = QStringLiteral("stop_%1_1700000000000").arg(entryId);
        HttpRequest stop = HttpRequest::post("/time-entries/" + entryId + "/stop");
        stop.withHeader("X-Idempotency-Key", key);
        QVERIFY_THROWS_EXCEPTION(HttpError, await(client.fetch(stop)));
        m_server.control("DELETE", "/faults");
        const QJsonObject stopped = entryOnServer(entryId);
        QCOMPARE(stopped.value("status").toString(), QStringLiteral("completed"));

        // Queued with the live attempt's key, then replayed.
        LogCapture logs;
        await(service.queueCommand(EntryCommand::stop(entryId, std::nullopt, key)));
        QCOMPARE(await(database->getPendingOps()).first().idempotencyKey, key);
        m_server.control("POST", "/clock", { { "advanceSeconds", 120 } });
        await(service.syncAll());
        QVERIFY(logs.contains(QStringLiteral("[SyncService] Op stop completed for %1").arg(entryId)));
        QVERIFY(!logs.containsPart("dead-lettered"));
        QCOMPARE(await(service.getPendingCount()), 0);
        QVERIFY(await(database->getPendingOps()).isEmpty()); // completed and deleted, not kept as failed

        // One effect: the entry ended at the first stop, and the replay was answered from the key.
        const QJsonObject afterReplay = entryOnServer(entryId);
        QCOMPARE(afterReplay.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(afterReplay.value("endTime"), stopped.value("endTime"));
        QCOMPARE(afterReplay.value("duration"), stopped.value("duration"));
        const QJsonArray stops = m_server.control("GET", "/requests").value("requests").toArray();
        int replayed = 0;
        for (const QJsonValue& request : stops) {
            const QJsonObject seen = request.toObject();
            if (seen.value("path").toString().endsWith("/stop")) {
                QCOMPARE(seen.value("headers").toObject().value("x-idempotency-key").toString(), key);
                replayed += seen.value("replayed").toBool() ? 1 : 0;
            }
        }
        QVERIFY(replayed >= 1);
    }

    // A captive portal answers every replayed stop with a redirect for
    // longer than five passes: the stop waits, uncounted, and ends the entry
    // once the server answers again.
    void aStopRedirectedForLongerThanTheRetryLimitStillEndsTheEntry()
    {
        Replay r(m_server);
        const QString entryId = startEntry(r.client);
        m_server.control("POST", "/faults",
            { { "path", "/api/time-entries/*/stop" }, { "action", "status" }, { "status", 302 },
                { "headers", QJsonObject { { "Location", "http://portal.invalid/login" } } }, { "text", "<html>Sign in</html>" },
                { "persistent", true } });
        await(r.service.queueCommand(EntryCommand::stop(entryId)));
        LogCapture logs;
        for (int pass = 0; pass < SyncService::maxOpRetries + 2; ++pass) {
            await(r.service.syncAll());
            const QList<PendingOperation> pending = await(r.database->getPendingOps());
            QCOMPARE(pending.size(), 1);
            QCOMPARE(pending.first().retryCount, 0);
            r.clock.advance(300);
        }
        QCOMPARE(stopsAnswered(302), SyncService::maxOpRetries + 2);
        QVERIFY(!logs.containsPart("permanently failed"));
        QVERIFY(logs.containsPart("HttpError(badResponse, 302): a redirect, not followed"));
        QVERIFY(!logs.containsPart("Sign in")); // the portal's page stays out of the log
        QCOMPARE(entryOnServer(entryId).value("status").toString(), QStringLiteral("active"));

        m_server.control("DELETE", "/faults");
        await(r.service.syncAll());
        QVERIFY(logs.contains(QStringLiteral("[SyncService] Op stop completed for %1").arg(entryId)));
        QCOMPARE(entryOnServer(entryId).value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(stopsAnswered(200), 1);
    }

    // Six reads stalled by the server hold every connection Qt opens to it.
    // A seventh fails as a wait of our own, never sent; the health probe
    // does not wait behind them and finds the server, which answers at once.
    void requestsStalledElsewhereNeitherHoldTheProbeNorReadAsOffline()
    {
        Replay r(m_server, 400ms);
        r.client.addInterceptor(std::make_unique<ErrorMappingInterceptor>());
        m_server.control("POST", "/faults", { { "path", "/api/projects" }, { "action", "stall" }, { "persistent", true } });
        auto cancel = std::make_shared<HttpCancelToken>();
        std::vector<QCoro::Task<HttpResponse>> stalled;
        for (int i = 0; i < 6; ++i) {
            stalled.push_back(r.client.fetch(HttpRequest::get("/projects").withReceiveTimeout(0ms).withCancelToken(cancel)));
        }
        QVERIFY(QTest::qWaitFor([&] { return requestsTo("/api/projects") == 6; }, 5000));

        const HttpError waited = awaitFailure<HttpError>(r.client.fetch(HttpRequest::get("/projects")));
        QCOMPARE(waited.kind(), HttpErrorKind::connectionWait);
        QCOMPARE(
            waited.message(), QStringLiteral("The app is still waiting for its earlier requests to the server. Please retry in a moment."));
        QCOMPARE(requestsTo("/api/projects"), 6);

        LogCapture logs;
        await(r.service.checkConnectivity());
        QVERIFY(!logs.containsPart("Went offline"));
        QVERIFY(r.service.connectivity() == ConnectivityStatus::online);
        QCOMPARE(requestsTo("/health"), 1);

        cancel->cancel();
        for (auto& request : stalled) {
            QCOMPARE(awaitFailure<HttpError>(std::move(request)).kind(), HttpErrorKind::cancelled);
        }
        m_server.control("DELETE", "/faults");
    }

    // A proxy answers the replayed pause with its own page and a 200: not
    // delivered, so the pause keeps its place and holds the entry's stop
    // behind it. The person is told once, in the status, for as long as it
    // holds; the log names the answer's type and size, never its text.
    void aSuccessThatIsNotAnEntryHoldsTheQueueAndSaysSoOnce()
    {
        Replay r(m_server);
        QList<SyncStatus> statuses;
        connect(&r.service, &SyncService::statusPublished, this, [&](const SyncStatus& status) { statuses.append(status); });
        const QString entryId = startEntry(r.client);
        const QString page = QStringLiteral("<html><body>Welcome to the hotel network</body></html>");
        m_server.control("POST", "/faults",
            { { "path", "/api/time-entries/*/pause" }, { "action", "status" }, { "status", 200 }, { "text", page },
                { "persistent", true } });
        await(r.service.queueCommand(EntryCommand::pause(entryId, "manual")));
        await(r.service.queueCommand(EntryCommand::stop(entryId)));
        LogCapture logs;
        for (int pass = 0; pass < 3; ++pass) {
            await(r.service.syncAll());
            await(r.database->countPending()); // every status asked for is out
            QCOMPARE(statuses.last().pendingCount, 2);
            QCOMPARE(statuses.last().held, std::optional<QString>(QStringLiteral("server reply not understood")));
            r.clock.advance(300);
        }
        QCOMPARE(requestsTo("/api/time-entries/" + entryId + "/pause"), 3);
        QCOMPARE(requestsTo("/api/time-entries/" + entryId + "/stop"), 0);
        for (const PendingOperation& row : await(r.database->getPendingOps())) {
            QCOMPARE(row.retryCount, 0);
        }
        QCOMPARE(entryOnServer(entryId).value("status").toString(), QStringLiteral("active"));
        const QString heldLine = QStringLiteral("[SyncService] Op pause for %1 held").arg(entryId);
        QCOMPARE(
            std::count_if(logs.lines().begin(), logs.lines().end(), [&](const QString& line) { return line.startsWith(heldLine); }), 1);
        const QString described = QStringLiteral("text/html; charset=utf-8, %1 bytes").arg(page.size());
        QVERIFY2(logs.containsPart(described), qPrintable(logs.lines().join('\n')));
        QVERIFY(!logs.containsPart("hotel"));
        for (const SyncStatus& status : std::as_const(statuses)) {
            QVERIFY(!status.message); // no message (a toast) per retry
        }

        m_server.control("DELETE", "/faults");
        await(r.service.syncAll());
        await(r.database->countPending());
        const QJsonObject entry = entryOnServer(entryId);
        QCOMPARE(entry.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(entry.value("pauseHistory").toArray().size(), 1);
        QCOMPARE(statuses.last().pendingCount, 0);
        QVERIFY(!statuses.last().held);
    }

    void cleanup()
    {
        m_server.control("DELETE", "/faults");
        m_server.control("DELETE", "/requests");
    }

private:
    // A sync service over a fresh database, on a clock of its own, with a
    // client signed in as the demo user.
    struct Replay {
        QTemporaryDir dir;
        ManualClock clock;
        HttpClient client;
        std::shared_ptr<AppDatabase> database;
        SyncService service;

        explicit Replay(OrgServer& server, std::chrono::milliseconds connectTimeout = 5s)
            : client(optionsFor(server, connectTimeout)),
              database(std::make_shared<AppDatabase>(dir.filePath("rododav.sqlite"), clock.function())),
              service(database, client, server.origin() + "/health", clock.function())
        {
        }

        static HttpClientOptions optionsFor(OrgServer& server, std::chrono::milliseconds connectTimeout)
        {
            HttpClientOptions options;
            options.baseUrl = server.apiBaseUrl();
            options.connectTimeout = connectTimeout;
            options.sendTimeout = 5s;
            options.receiveTimeout = 5s;
            options.headers.set("Authorization", "Bearer " + server.login().value("accessToken").toString());
            return options;
        }
    };

    QString startEntry(HttpClient& client)
    {
        HttpRequest start = HttpRequest::post("/time-entries/start");
        start.withJson(OrderedJsonObject { { "source", "desktop" } });
        const HttpResponse started = await(client.fetch(start));
        return started.data.toObject().value("data").toObject().value("_id").toString(); // no envelope interceptor here
    }

    int requestsTo(const QString& path)
    {
        return int(m_server.control("GET", "/requests?path=" + path).value("requests").toArray().size());
    }

    int stopsAnswered(int status)
    {
        int count = 0;
        for (const QJsonValue& request : m_server.control("GET", "/requests").value("requests").toArray()) {
            const QJsonObject seen = request.toObject();
            count += seen.value("path").toString().endsWith("/stop") && seen.value("status").toInt() == status ? 1 : 0;
        }
        return count;
    }

    QJsonObject entryOnServer(const QString& id)
    {
        for (const QJsonValue& entry : m_server.control("GET", "/state").value("entries").toArray()) {
            if (entry.toObject().value("_id").toString() == id) {
                return entry.toObject();
            }
        }
        return {};
    }

    OrgServer m_server;
};

QTEST_GUILESS_MAIN(TestSyncOrgServer)
#include "test_sync_org_server.moc"
