#include "core/container/container.h"
#include "core/database/database_error.h"
#include "core/network/api_client.h"
#include "core/network/http_interceptor.h"
#include "core/services/activity/activity_snapshot.h"
#include "core/services/screenshots/captured_screenshot.h"
#include "core/services/sync/sync_status_stream.h"
#include "support/log_capture.h"
#include "sync_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(rododav::test::ScriptedResponse)
Q_DECLARE_METATYPE(rododav::HttpErrorKind)

namespace {

// A command with nothing but its kind and entry: the queue's order is what these cases look at.
EntryCommand bareCommand(EntryCommand::Kind kind, const QString& entryId)
{
    EntryCommand command;
    command.kind = kind;
    command.entryId = entryId;
    return command;
}

// The client fails matching requests as if the server refused the connection
// (loopback cannot refuse one request and serve the next).
class RefusingInterceptor : public HttpInterceptor {
public:
    explicit RefusingInterceptor(std::function<bool(const HttpRequest&)> refuse) : m_refuse(std::move(refuse)) { }

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override
    {
        if (m_refuse(request)) {
            co_return RequestStep::reject(HttpError(HttpErrorKind::connectionError, request, std::nullopt,
                QStringLiteral("Could not connect to the server (Connection refused).")));
        }
        co_return RequestStep::next(std::move(request));
    }

private:
    std::function<bool(const HttpRequest&)> m_refuse;
};

struct RowState {
    QString status;
    qint64 retryCount = -1;
    std::optional<qint64> nextAttemptAt;
    bool exists = false;
};

RowState rowState(SyncFixture& f, const std::string& table, qint64 id)
{
    SQLite::Database db(f.database->filePath().toStdString());
    SQLite::Statement query(db, "SELECT status, retry_count, next_attempt_at FROM " + table + " WHERE id = ?");
    query.bind(1, static_cast<int64_t>(id));
    RowState state;
    if (query.executeStep()) {
        state.exists = true;
        state.status = QString::fromStdString(query.getColumn(0).getString());
        state.retryCount = query.getColumn(1).getInt64();
        if (!query.getColumn(2).isNull()) {
            state.nextAttemptAt = query.getColumn(2).getInt64();
        }
    }
    return state;
}

QList<RecordedRequest> posts(SyncFixture& f, const QString& prefix)
{
    QList<RecordedRequest> found;
    for (const auto& request : f.server.requests()) {
        if (request.method == "POST" && request.path.startsWith(prefix)) {
            found.append(request);
        }
    }
    return found;
}

void queueShot(SyncFixture& f, const QDateTime& capturedAt, const QString& filename, const QByteArray& bytes)
{
    ScreenshotUpload upload;
    upload.timestamp = Instant::fromDateTime(capturedAt);
    upload.filename = filename;
    upload.imageBytes = bytes;
    await(f.service->queueScreenshot(upload));
}

void queueStop(SyncFixture& f, const QString& entryId)
{
    await(f.service->queueCommand(EntryCommand::stop(entryId)));
}

SyncStatus status(bool online, qint64 pending, std::optional<QString> message = std::nullopt)
{
    return SyncStatus { online, pending, std::move(message), std::nullopt };
}

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT

private slots:
    // A failure without the server's verdict leaves the row for later; one
    // with an answer is the server's word on it.
    void failuresWithoutAnAnswerKeepTheRow_data()
    {
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<bool>("transient");
        QTest::addColumn<bool>("permanent");
        QTest::newRow("connect time-out") << HttpErrorKind::connectTimeout << 0 << true << false;
        QTest::newRow("send time-out") << HttpErrorKind::sendTimeout << 0 << true << false;
        QTest::newRow("receive time-out") << HttpErrorKind::receiveTimeout << 0 << true << false;
        QTest::newRow("refused") << HttpErrorKind::connectionError << 0 << true << false;
        QTest::newRow("no connection came free") << HttpErrorKind::connectionWait << 0 << true << false;
        QTest::newRow("closed without an answer") << HttpErrorKind::unknown << 0 << true << false;
        QTest::newRow("certificate rejected") << HttpErrorKind::badCertificate << 0 << false << false;
        QTest::newRow("cancelled") << HttpErrorKind::cancelled << 0 << false << false;
        QTest::newRow("refused by the server") << HttpErrorKind::badResponse << 422 << false << true;
        QTest::newRow("server busy") << HttpErrorKind::badResponse << 503 << true << false;
    }
    void failuresWithoutAnAnswerKeepTheRow()
    {
        QFETCH(HttpErrorKind, kind);
        QFETCH(int, status);
        QFETCH(bool, transient);
        QFETCH(bool, permanent);
        const HttpRequest request = HttpRequest::post(QStringLiteral("/time-entries/e1/stop"));
        std::optional<HttpResponse> answer;
        if (status) {
            answer.emplace();
            answer->statusCode = status;
        }
        const auto error = std::make_exception_ptr(HttpError(kind, request, answer, QStringLiteral("failed")));
        QCOMPARE(SyncService::_isTransientError(error), transient);
        QCOMPARE(SyncService::_isPermanentError(error), permanent);
    }

    void backoffDoublesUpToFiveMinutes()
    {
        const QList<qint64> expected { 2, 4, 8, 16, 32, 64, 128, 256, 300, 300 };
        for (int retry = 0; retry < expected.size(); ++retry) {
            QCOMPARE(SyncService::_backoffFor(retry).count(), expected[retry]);
        }
        QCOMPARE(SyncService::_backoffFor(-3).count(), 2);
    }

    void healthUrlSitsBesideTheApi()
    {
        QCOMPARE(SyncService::healthUrlFor("https://a.example/api"), QStringLiteral("https://a.example/health"));
        QCOMPARE(SyncService::healthUrlFor("https://a.example/v2/api"), QStringLiteral("https://a.example/v2/health"));
        QCOMPARE(SyncService::healthUrlFor("https://a.example/apis"), QStringLiteral("https://a.example/apis/health"));
    }

    void startProbesOnceAndPublishes_data()
    {
        QTest::addColumn<int>("healthStatus");
        QTest::addColumn<bool>("online");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("503") << 503 << false;
    }

    void startProbesOnceAndPublishes()
    {
        QFETCH(int, healthStatus);
        QFETCH(bool, online);
        SyncFixture f;
        f.server.on("GET", "/health", ScriptedResponse::empty(healthStatus));
        queueStop(f, "e1");
        f.settle();
        f.statuses.clear();
        LogCapture logs;
        f.service->start(); // 30 s and 60 s timers: they do not fire during the test
        QTRY_COMPARE(f.statuses.size(), 1);
        QCOMPARE(f.statuses[0], status(online, 1));
        QCOMPARE(logs.contains("[SyncService] Went offline"), !online);
        // A later probe with the same outcome publishes nothing; no replay before the first 60 s tick.
        await(f.service->checkConnectivity());
        f.settle();
        QCOMPARE(f.statuses.size(), 1);
        QVERIFY(posts(f, "/api/").isEmpty());
        QCOMPARE(f.server.requests().first().path, QStringLiteral("/health"));
    }

    void whileOfflineNothingReplaysButQueueingPublishes()
    {
        SyncFixture f;
        f.server.on("GET", "/health", ScriptedResponse::empty(503));
        await(f.service->checkConnectivity());
        queueStop(f, "e1");
        await(f.service->syncAll());
        f.settle();
        QCOMPARE(f.statuses, QList<SyncStatus>({ status(false, 0), status(false, 1) }));
        QVERIFY(posts(f, "/api/").isEmpty());
    }

    void backOnlineReplaysCommandsBeforeSayingSo()
    {
        SyncFixture f;
        f.server.on("GET", "/health", ScriptedResponse::empty(503));
        await(f.service->checkConnectivity());
        queueStop(f, "e1");
        queueShot(f, f.clock.now, "s.jpg", "jpeg");
        f.settle();
        QStringList timeline;
        QObject::connect(
            f.service.get(), &SyncService::statusPublished, [&](const SyncStatus& s) { timeline << (s.isOnline ? "online" : "offline"); });
        f.server.on("POST", "/api/time-entries/e1/stop", [&](const RecordedRequest&) {
            timeline << "stop";
            return entryAnswer().heldBack();
        });
        f.server.on("POST", "/api/screenshots", [&](const RecordedRequest&) {
            timeline << "screenshot";
            return entryAnswer();
        });
        f.server.on("GET", "/health", ScriptedResponse::empty(200));

        LogCapture logs;
        await(f.service->checkConnectivity());
        QVERIFY(logs.contains("[SyncService] Back online — triggering sync"));
        QVERIFY(f.server.waitForHeld(1));
        f.settle();
        QCOMPARE(timeline, QStringList({ "stop" })); // not online while the stop's POST is open
        f.server.releaseHeld();
        f.waitForPassEnd();
        f.settle();
        QCOMPARE(timeline, QStringList({ "stop", "online", "screenshot", "online" }));
        QCOMPARE(f.statuses.last(), status(true, 0));
    }

    // The server is back as soon as anything reaches it: the live events
    // channel connecting again, or any request of the client succeeding.
    // The replay starts at once, without waiting for the next probe (which
    // here would still fail).
    void theReplayStartsAsSoonAsTheServerIsReached_data()
    {
        QTest::addColumn<bool>("byRequest");
        QTest::newRow("live events reconnected") << false;
        QTest::newRow("a request succeeded") << true;
    }

    void theReplayStartsAsSoonAsTheServerIsReached()
    {
        QFETCH(bool, byRequest);
        SyncFixture f;
        f.server.on("GET", "/health", ScriptedResponse::empty(503));
        await(f.service->checkConnectivity());
        queueStop(f, "e1");
        f.server.on("POST", "/api/time-entries/e1/stop", entryAnswer());
        f.server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray {}));
        await(f.service->syncAll()); // offline: a pass alone does nothing
        QVERIFY(posts(f, "/api/").isEmpty());

        LogCapture logs;
        if (byRequest) {
            await(f.client->get(QStringLiteral("/projects")));
        } else {
            f.service->serverReached();
        }
        QVERIFY(logs.contains("[SyncService] Back online — triggering sync"));
        QVERIFY(f.service->isSyncing());
        f.waitForPassEnd();
        f.settle();
        QCOMPARE(posts(f, "/api/time-entries/").size(), 1);
        QCOMPARE(f.statuses.last(), status(true, 0));
        QCOMPARE(f.server.count("GET", "/health"), 1); // only the first, failed probe
    }

    void aPassRunningWhenTheServerReturnsKeepsTheHold()
    {
        SyncFixture f;
        queueStop(f, "e1");
        f.server.on("POST", "/api/time-entries/e1/stop", entryAnswer().heldBack());
        auto running = f.service->syncAll();
        QVERIFY(f.server.waitForHeld(1));
        f.server.on("GET", "/health", ScriptedResponse::empty(503));
        await(f.service->checkConnectivity()); // gone ...
        f.server.on("GET", "/health", ScriptedResponse::empty(200));
        await(f.service->checkConnectivity()); // ... and back while the pass still runs
        f.server.releaseHeld();
        await(std::move(running));
        f.settle();
        for (const SyncStatus& s : f.statuses.mid(1)) {
            QVERIFY(!s.isOnline); // the pass that was running does not lower the hold
        }
        f.statuses.clear();
        await(f.service->syncAll());
        f.settle();
        QCOMPARE(f.statuses, QList<SyncStatus>({ status(true, 0), status(true, 0) }));
    }

    void aPassTakesAtMostOneBatch()
    {
        SyncFixture f;
        for (int i = 0; i < 60; ++i) {
            queueStop(f, QStringLiteral("e%1").arg(i));
        }
        f.server.on("POST", "/api/time-entries/*", entryAnswer());
        LogCapture logs;
        await(f.service->syncAll());
        QVERIFY(logs.contains("[SyncService] Syncing 50/60 pending operations..."));
        QVERIFY(logs.contains("[SyncService] Op stop completed for e0"));
        const auto sent = posts(f, "/api/time-entries/");
        QCOMPARE(sent.size(), 50);
        QCOMPARE(sent.first().path, QStringLiteral("/api/time-entries/e0/stop"));
        QSet<QString> entries; // the lanes go side by side: the oldest fifty, in any order
        for (const auto& request : sent) {
            entries.insert(request.path.section('/', 3, 3));
        }
        for (int i = 0; i < 50; ++i) {
            QVERIFY(entries.contains(QStringLiteral("e%1").arg(i)));
        }
        QCOMPARE(await(f.service->getPendingCount()), 10);
    }

    void interleavedEntriesGoSideBySideEachInItsOrder()
    {
        SyncFixture f;
        // Queued interleaved: a pause, b pause, a resume, b stop, a stop.
        await(f.service->queueCommand(bareCommand(EntryCommand::Kind::pause, "a")));
        await(f.service->queueCommand(bareCommand(EntryCommand::Kind::pause, "b")));
        await(f.service->queueCommand(bareCommand(EntryCommand::Kind::resume, "a")));
        await(f.service->queueCommand(EntryCommand::stop("b")));
        await(f.service->queueCommand(EntryCommand::stop("a")));
        f.server.on("POST", "/api/time-entries/*", entryAnswer().heldBack());
        auto heldPaths = [&f] {
            QSet<QString> paths;
            for (const auto& request : f.server.requests()) {
                paths.insert(request.path.section('/', 3));
            }
            return paths;
        };
        auto pass = f.service->syncAll();
        // One request until the server has answered one.
        QVERIFY(f.server.waitForHeld(1));
        QCOMPARE(heldPaths(), QSet<QString>({ "a/pause" }));
        f.server.clearLog();
        f.server.releaseHeld();
        // Then both entries at once, but never two of one entry.
        QVERIFY(f.server.waitForHeld(2));
        QCOMPARE(heldPaths(), QSet<QString>({ "a/resume", "b/pause" }));
        f.server.clearLog();
        f.server.releaseHeld();
        QVERIFY(f.server.waitForHeld(2));
        QCOMPARE(heldPaths(), QSet<QString>({ "a/stop", "b/stop" }));
        f.server.releaseHeld();
        await(std::move(pass));
        QCOMPARE(await(f.service->getPendingCount()), 0);
    }

    void aFailedCommandHoldsOnlyItsEntry_data()
    {
        QTest::addColumn<ScriptedResponse>("failure");
        QTest::newRow("500") << ScriptedResponse::json(500, QJsonObject {});
        QTest::newRow("dropped") << ScriptedResponse::closeConnection();
        QTest::newRow("stalled") << ScriptedResponse::stall();
    }

    void aFailedCommandHoldsOnlyItsEntry()
    {
        QFETCH(ScriptedResponse, failure);
        SyncFixture f(150ms);
        await(f.service->queueCommand(bareCommand(EntryCommand::Kind::pause, "a")));
        await(f.service->queueCommand(bareCommand(EntryCommand::Kind::pause, "b")));
        await(f.service->queueCommand(EntryCommand::stop("a")));
        await(f.service->queueCommand(EntryCommand::stop("b")));
        f.server.on("POST", "/api/time-entries/*", entryAnswer());
        f.server.on("POST", "/api/time-entries/a/pause", failure);
        await(f.service->syncAll());
        QStringList sent;
        for (const auto& request : posts(f, "/api/time-entries/")) {
            sent.append(request.path.section('/', 3));
        }
        sent.removeDuplicates(); // the network stack sends a request again once when its connection drops unanswered
        QCOMPARE(sent, QStringList({ "a/pause", "b/pause", "b/stop" })); // a's stop waits behind its pause
        const RowState aStop = rowState(f, "pending_operations", 3);
        QCOMPARE(aStop.retryCount, 0);
        QVERIFY(!aStop.nextAttemptAt);
        QVERIFY(f.service->connectivity() == ConnectivityStatus::online);

        // While a's pause waits for its retry, a's stop waits too.
        f.server.clearLog();
        await(f.service->syncAll());
        QVERIFY(posts(f, "/api/").isEmpty());

        f.server.on("POST", "/api/time-entries/a/pause", entryAnswer());
        f.clock.advance(SyncService::_backoffFor(0).count());
        await(f.service->syncAll());
        sent.clear();
        for (const auto& request : posts(f, "/api/time-entries/")) {
            sent.append(request.path.section('/', 3));
        }
        QCOMPARE(sent, QStringList({ "a/pause", "a/stop" }));
        QCOMPARE(await(f.service->getPendingCount()), 0);
    }

    // Six lanes in flight when the server resets one request's connection,
    // or refuses the connections opened for two of them: only the rows whose
    // own request failed wait (uncounted); the rows that were answered are
    // marked as answered; the row that never went out is untouched.
    void aFailureInOneLaneLeavesTheOthersAsTheyWereAnswered_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("reset") << false;
        QTest::newRow("refused") << true;
    }

    void aFailureInOneLaneLeavesTheOthersAsTheyWereAnswered()
    {
        QFETCH(bool, refuse);
        SyncFixture f;
        if (refuse) {
            // A first pass of five entries leaves four kept-alive connections.
            for (int i = 0; i < 5; ++i) {
                queueStop(f, QStringLiteral("warm%1").arg(i));
            }
            f.server.on("POST", "/api/time-entries/*", entryAnswer());
            await(f.service->syncAll());
            QCOMPARE(await(f.service->getPendingCount()), 0);
            QCOMPARE(f.server.connectionsAccepted(), 4);
        }
        for (int i = 0; i < 8; ++i) {
            queueStop(f, QStringLiteral("e%1").arg(i));
        }
        const qint64 first = refuse ? 6 : 1; // row id of e0
        f.server.on("POST", "/api/time-entries/*", [&](const RecordedRequest& request) {
            if (request.path.endsWith("/e0/stop")) {
                return entryAnswer(); // the first answer: the other lanes join
            }
            if (!refuse && request.path.endsWith("/e3/stop")) {
                return ScriptedResponse::closeConnection().withDelay(20ms);
            }
            return entryAnswer().withDelay(120ms); // still in flight when the other one fails
        });
        if (refuse) {
            // e0 goes on a kept connection; once it is answered the server
            // takes no new connection, so the lanes beyond the four kept ones are refused.
            f.server.on("POST", "/api/time-entries/e0/stop", [&](const RecordedRequest&) {
                f.server.refuseNewConnections(true);
                return entryAnswer();
            });
        }
        await(f.service->syncAll());
        f.server.refuseNewConnections(false);
        f.settle();
        QStringList answered, waiting, untouched;
        for (int i = 0; i < 8; ++i) {
            const RowState row = rowState(f, "pending_operations", first + i);
            const QString entry = QStringLiteral("e%1").arg(i);
            if (!row.exists) {
                answered << entry;
                continue;
            }
            QCOMPARE(row.status, QStringLiteral("pending"));
            QCOMPARE(row.retryCount, 0); // never charged for a failure without a verdict
            (row.nextAttemptAt ? waiting : untouched) << entry;
        }
        if (refuse) {
            QCOMPARE(answered, QStringList({ "e0", "e1", "e2", "e3", "e4" }));
            // The first refused lane waits; the next one was refused too, or
            // had not gone out yet when the service went offline.
            QCOMPARE(waiting.value(0), QStringLiteral("e5"));
            QCOMPARE(waiting + untouched, QStringList({ "e5", "e6", "e7" }));
            QVERIFY(untouched.contains("e7"));
            QVERIFY(f.service->connectivity() == ConnectivityStatus::offline);
        } else {
            QCOMPARE(answered, QStringList({ "e0", "e1", "e2", "e4", "e5", "e6", "e7" }));
            QCOMPARE(waiting, QStringList({ "e3" }));
            QVERIFY(untouched.isEmpty());
            QVERIFY(f.service->connectivity() == ConnectivityStatus::online);
        }
    }

    // A 2xx that is not the answer the call expects is no delivery: the row
    // stays, backs off uncounted and goes again (a captive portal, a broken
    // proxy, a cut-off body).
    void aSuccessThatIsNoAnswerKeepsTheRow_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<bool>("delivered");
        const QByteArray portal = "<html><body>Sign in to the hotel network</body></html>";
        for (const QString& queue : { QStringLiteral("stop"), QStringLiteral("screenshot") }) {
            const QByteArray q = queue.toUtf8();
            QTest::addRow("%s: portal page", q.constData()) << queue << ScriptedResponse::text(200, portal, "text/html") << false;
            QTest::addRow("%s: cut-off JSON", q.constData())
                << queue << ScriptedResponse::text(200, "{\"data\":{\"_id\":\"e1\",\"star", "application/json") << false;
            QTest::addRow("%s: a list", q.constData()) << queue << ScriptedResponse::json(QJsonArray { 1, 2 }) << false;
            QTest::addRow("%s: the answer", q.constData()) << queue << entryAnswer() << true;
        }
        QTest::newRow("stop: an entry without an id") << QStringLiteral("stop") << ScriptedResponse::envelope(QJsonObject {}) << false;
        QTest::newRow("stop: nothing") << QStringLiteral("stop") << ScriptedResponse::empty(204) << false;
        QTest::newRow("screenshot: nothing") << QStringLiteral("screenshot") << ScriptedResponse::empty(204) << true;
        QTest::newRow("stop: too large") << QStringLiteral("stop")
                                         << ScriptedResponse::text(200, QByteArray(5 * 1024 * 1024, ' '), "application/json") << false;
    }

    void aSuccessThatIsNoAnswerKeepsTheRow()
    {
        QFETCH(QString, queue);
        QFETCH(ScriptedResponse, answer);
        QFETCH(bool, delivered);
        SyncFixture f;
        const bool stop = queue == QLatin1String("stop");
        if (stop) {
            queueStop(f, "e1");
        } else {
            queueShot(f, f.clock.now, "s.jpg", "jpeg");
        }
        f.server.on("POST", stop ? "/api/time-entries/e1/stop" : "/api/screenshots", answer);
        LogCapture logs;
        await(f.service->syncAll());
        f.settle();
        const RowState row = rowState(f, stop ? "pending_operations" : "pending_screenshots", 1);
        QCOMPARE(row.exists, !delivered);
        if (!delivered) {
            QCOMPARE(row.status, QStringLiteral("pending"));
            QCOMPARE(row.retryCount, 0);
            QCOMPARE(row.nextAttemptAt, f.clock.now.toSecsSinceEpoch() + 2);
            QVERIFY(logs.containsPart(
                stop ? "[SyncService] Op stop failed, next try in 2 s: " : "[SyncService] Screenshot upload failed, next try"));
            QVERIFY(!logs.containsPart("completed"));
        }
        QVERIFY(f.service->connectivity() == ConnectivityStatus::online);
    }

    // "Op ... completed" is said only once the row's mark is in the file:
    // a process killed right after the line does not send the command again.
    void completionIsSaidAfterTheMark()
    {
        SyncFixture f;
        queueStop(f, "e1");
        queueStop(f, "e2");
        f.server.on("POST", "/api/time-entries/*", entryAnswer());
        QStringList statusesAtTheLine;
        LogCapture logs;
        logs.onLine([&](const QString& line) {
            if (line.startsWith("[SyncService] Op stop completed for ")) {
                SQLite::Database db(f.database->filePath().toStdString());
                SQLite::Statement query(db, "SELECT status FROM pending_operations WHERE entry_id = ?");
                query.bind(1, line.section(' ', -1).toStdString());
                statusesAtTheLine << (query.executeStep() ? QString::fromStdString(query.getColumn(0).getString())
                                                          : QStringLiteral("gone"));
            }
        });
        await(f.service->syncAll());
        QCOMPARE(statusesAtTheLine, QStringList({ "completed", "completed" }));
    }

    void failedAttemptsAreSortedByStatus_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("permanent");
        QTest::newRow("400") << 400 << true;
        QTest::newRow("404") << 404 << true;
        QTest::newRow("408") << 408 << false;
        QTest::newRow("429") << 429 << false;
        QTest::newRow("500") << 500 << false;
        // A redirect not followed (a captive portal, a proxy) never reached the API.
        QTest::newRow("302") << 302 << false;
        QTest::newRow("307") << 307 << false;
    }

    void failedAttemptsAreSortedByStatus()
    {
        QFETCH(int, answer);
        QFETCH(bool, permanent);
        SyncFixture f;
        queueStop(f, "e1");
        f.server.on("POST", "/api/time-entries/e1/stop", ScriptedResponse::json(answer, QJsonObject { { "message", "no" } }));
        LogCapture logs;
        await(f.service->syncAll());
        f.settle();
        const RowState row = rowState(f, "pending_operations", 1);
        if (permanent) {
            QCOMPARE(row.status, QStringLiteral("failed"));
            QCOMPARE(row.retryCount, 0);
            QVERIFY(logs.containsPart("[SyncService] Op stop dead-lettered (4xx): "));
            QVERIFY(f.statuses.contains(status(true, 0, QStringLiteral("Server rejected stop operation — cannot recover"))));
        } else {
            // No verdict: it backs off without counting toward the limit.
            QCOMPARE(row.status, QStringLiteral("pending"));
            QCOMPARE(row.retryCount, 0);
            QCOMPARE(row.nextAttemptAt, f.clock.now.toSecsSinceEpoch() + 2);
            QVERIFY(logs.containsPart("[SyncService] Op stop failed, next try in 2 s: "));
            QVERIFY(f.statuses.last() == status(true, 1));
        }
        QVERIFY(f.service->connectivity() == ConnectivityStatus::online);
    }

    // Only a failure with a verdict on the row counts toward the limit (here
    // a payload that is not a JSON object: the row itself is spoilt).
    void fiveCountedFailuresEndTheOperationWithoutAnotherAttempt()
    {
        SyncFixture f;
        await(f.database->insertOp(PendingOperationsCompanion::insert("pause", "e1", "pause_e1_1", "[1]")));
        f.server.on("POST", "/api/time-entries/e1/pause", entryAnswer());
        LogCapture logs;
        for (int attempt = 0; attempt < 5; ++attempt) {
            await(f.service->syncAll());
            await(f.service->syncAll()); // not due yet: no attempt
            QCOMPARE(rowState(f, "pending_operations", 1).retryCount, attempt + 1);
            QVERIFY(logs.containsPart(QStringLiteral("[SyncService] Op pause failed (retry %1): ").arg(attempt + 1)));
            f.clock.advance(SyncService::_backoffFor(attempt).count());
        }
        await(f.service->syncAll());
        f.settle();
        QVERIFY(!logs.containsPart("(retry 6)"));
        QCOMPARE(rowState(f, "pending_operations", 1).status, QStringLiteral("failed"));
        QVERIFY(logs.contains("[SyncService] Op pause permanently failed after 5 retries"));
        QVERIFY(f.statuses.contains(status(true, 0, QStringLiteral("Failed to sync pause operation — data may be lost"))));
        QVERIFY(f.server.requests().isEmpty());
    }

    // A bad hour (errors and time-outs, far more than five) never gives a
    // command up: it backs off, at most five minutes apart, keeps its place
    // in its entry's lane, and goes out once the server answers.
    void transientFailuresNeverDeadLetterACommand()
    {
        SyncFixture f(100ms);
        await(f.service->queueCommand(bareCommand(EntryCommand::Kind::resume, "e1")));
        await(f.service->queueCommand(bareCommand(EntryCommand::Kind::pause, "e1")));
        QList<ScriptedResponse> bad;
        for (int i = 0; i < 12; ++i) {
            bad.append(i % 3 == 2 ? ScriptedResponse::stall() : ScriptedResponse::json(i % 3 ? 503 : 500, QJsonObject {}));
        }
        bad.append(entryAnswer());
        f.server.onSequence("POST", "/api/time-entries/e1/resume", bad);
        f.server.on("POST", "/api/time-entries/e1/pause", entryAnswer());
        qint64 lastWait = 0;
        for (int attempt = 0; attempt < 12; ++attempt) {
            await(f.service->syncAll());
            const RowState resume = rowState(f, "pending_operations", 1);
            QCOMPARE(resume.status, QStringLiteral("pending"));
            QCOMPARE(resume.retryCount, 0);
            lastWait = *resume.nextAttemptAt - f.clock.now.toSecsSinceEpoch();
            QVERIFY(lastWait >= 2 && lastWait <= 300);
            QCOMPARE(f.server.count("POST", "/api/time-entries/e1/pause"), 0); // held behind the resume
            f.clock.advance(lastWait);
        }
        QCOMPARE(lastWait, 300);
        await(f.service->syncAll());
        QStringList sent;
        for (const auto& request : posts(f, "/api/time-entries/")) {
            sent.append(request.path.section('/', 4));
        }
        QCOMPARE(sent.mid(sent.size() - 2), QStringList({ "resume", "pause" }));
        QCOMPARE(await(f.service->getPendingCount()), 0);
    }

    void connectionFailureEndsTheOperationsButNotTheOtherQueues()
    {
        SyncFixture f;
        f.client->addInterceptor(
            std::make_unique<RefusingInterceptor>([](const HttpRequest& request) { return request.path.contains(QLatin1String("/e2/")); }));
        for (const char* entry : { "e1", "e2", "e3" }) {
            queueStop(f, entry);
        }
        queueShot(f, f.clock.now, "s.jpg", "jpeg");
        f.server.on("POST", "/api/*", entryAnswer());
        await(f.service->syncAll());
        f.settle();
        QVERIFY(!rowState(f, "pending_operations", 1).exists); // completed, then deleted
        const RowState second = rowState(f, "pending_operations", 2);
        QCOMPARE(second.retryCount, 0); // no verdict on the row: not counted
        QCOMPARE(second.nextAttemptAt, f.clock.now.toSecsSinceEpoch() + 2);
        const RowState third = rowState(f, "pending_operations", 3);
        QCOMPARE(third.retryCount, 0);
        QVERIFY(!third.nextAttemptAt);
        QCOMPARE(posts(f, "/api/screenshots").size(), 1);
        QCOMPARE(f.statuses.last(), status(false, 2));
        QVERIFY(f.service->connectivity() == ConnectivityStatus::offline);

        f.server.clearLog();
        f.clock.advance(60);
        await(f.service->syncAll()); // offline until a probe succeeds
        QVERIFY(f.server.requests().isEmpty());
    }

    void receiveTimeoutGoesOnWithTheNextRow()
    {
        SyncFixture f(150ms);
        queueStop(f, "e1");
        queueStop(f, "e2");
        f.server.on("POST", "/api/time-entries/e1/stop", ScriptedResponse::stall());
        f.server.on("POST", "/api/time-entries/e2/stop", entryAnswer());
        await(f.service->syncAll());
        QCOMPARE(rowState(f, "pending_operations", 1).retryCount, 0);
        QVERIFY(rowState(f, "pending_operations", 1).nextAttemptAt);
        QVERIFY(!rowState(f, "pending_operations", 2).exists);
        QVERIFY(f.service->connectivity() == ConnectivityStatus::online);
    }

    void unauthorizedKeepsRowsPendingUncounted()
    {
        SyncFixture f;
        queueStop(f, "e1");
        queueStop(f, "e2");
        queueShot(f, f.clock.now, "s.jpg", "jpeg");
        f.server.on("POST", "/api/*", ScriptedResponse::json(401, QJsonObject { { "message", "expired" } }));
        await(f.service->syncAll());
        QCOMPARE(posts(f, "/api/time-entries/").size(), 1); // the queue stopped at the first 401
        QCOMPARE(posts(f, "/api/screenshots").size(), 1); // the next queue is still tried
        for (qint64 id : { 1, 2 }) {
            const RowState row = rowState(f, "pending_operations", id);
            QCOMPARE(row.status, QStringLiteral("pending"));
            QCOMPARE(row.retryCount, 0);
        }
        QCOMPARE(rowState(f, "pending_screenshots", 1).retryCount, 0);
        QCOMPARE(await(f.service->getPendingCount()), 3);

        // Nobody signed in: nothing is even tried.
        f.service->setOwnerSource([] { return std::optional<RowOwner>(); });
        f.server.clearLog();
        await(f.service->syncAll());
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(await(f.service->getPendingCount()), 3);
    }

    void rowsOfAnotherOwnerWait()
    {
        SyncFixture f;
        std::optional<RowOwner> signedIn = RowOwner { "ana", "org1" };
        f.service->setOwnerSource([&] { return signedIn; });
        queueStop(f, "e-ana");
        signedIn = RowOwner { "ben", "org1" };
        queueStop(f, "e-ben");
        await(f.database->insertVerification(
            PendingVerificationsCompanion::insert(f.clock.now, "verification_1.jpg", QByteArray(), QStringLiteral("away"))));
        f.server.on("POST", "/api/*", entryAnswer());

        signedIn = RowOwner { "ana", "org2" }; // same person, other organisation
        await(f.service->syncAll());
        QVERIFY(f.server.requests().isEmpty());
        signedIn = RowOwner { "ana", "org1" };
        await(f.service->syncAll());
        QCOMPARE(posts(f, "/api/").size(), 1);
        QCOMPARE(posts(f, "/api/").first().path, QStringLiteral("/api/time-entries/e-ana/stop"));
        signedIn = RowOwner { "ben", "org1" };
        await(f.service->syncAll());
        QCOMPARE(posts(f, "/api/").size(), 3); // ben's stop and ben's verification
        QCOMPARE(await(f.service->getPendingCount()), 0);
    }

    void evidenceKeepsTheOwnerOfItsCapture()
    {
        SyncFixture f;
        std::optional<RowOwner> signedIn = RowOwner { "ben", "org1" };
        f.service->setOwnerSource([&] { return signedIn; });
        ScreenshotUpload anasShot;
        anasShot.timestamp = Instant::fromDateTime(f.clock.now);
        anasShot.filename = "ana.jpg";
        anasShot.imageBytes = "x";
        anasShot.owner = RowOwner { "ana", "org1" }; // taken while ana was signed in
        await(f.service->queueScreenshot(anasShot));
        await(f.service->queueCommand(EntryCommand::stop("e-ana"), RowOwner { "ana", "org1" }));
        auto anasCheck = PendingVerificationsCompanion::insert(f.clock.now, "verification_1.jpg", QByteArray(), QStringLiteral("away"));
        anasCheck.owner = RowOwner { "ana", "org1" };
        await(f.database->insertVerification(anasCheck));
        QCOMPARE(f.service->currentOwner(), std::optional<RowOwner>(RowOwner { "ben", "org1" }));
        signedIn.reset(); // nobody signed in
        QVERIFY(f.service->currentOwner()->isNobody());
        queueStop(f, "e-nobody");
        ScreenshotUpload nobodysShot = anasShot;
        nobodysShot.filename = "nobody.jpg";
        nobodysShot.owner.reset();
        await(f.service->queueScreenshot(nobodysShot));
        f.server.on("POST", "/api/*", entryAnswer());

        signedIn = RowOwner { "ben", "org1" };
        await(f.service->syncAll());
        QVERIFY(f.server.requests().isEmpty()); // neither ana's rows nor those queued while signed out
        signedIn = RowOwner { "ana", "org1" };
        await(f.service->syncAll());
        const auto sent = posts(f, "/api/");
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].path, QStringLiteral("/api/time-entries/e-ana/stop"));
        QCOMPARE(sent[1].part("screenshot")->fileName, QStringLiteral("ana.jpg"));
        QCOMPARE(sent[2].path, QStringLiteral("/api/verifications"));
        QCOMPARE(await(f.service->getPendingCount()), 2); // the signed-out rows wait for good
        const auto waiting = await(f.database->getPendingOps());
        QCOMPARE(waiting.size(), 1);
        QVERIFY(waiting[0].owner()->isNobody());
    }

    void transientEvidenceFailuresBackOffUncounted_data()
    {
        // 0: the server takes longer than the receive time-out; -1: connection refused; -2: closed unanswered
        QTest::addColumn<int>("answer");
        QTest::newRow("408") << 408;
        QTest::newRow("429") << 429;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
        QTest::newRow("receive time-out") << 0;
        QTest::newRow("connection refused") << -1;
        QTest::newRow("connection closed unanswered") << -2;
    }

    void transientEvidenceFailuresBackOffUncounted()
    {
        QFETCH(int, answer);
        SyncFixture f(150ms);
        bool failing = true;
        if (answer == -1) {
            f.client->addInterceptor(std::make_unique<RefusingInterceptor>(
                [&](const HttpRequest& request) { return failing && !request.path.endsWith(QLatin1String("/health")); }));
        }
        queueShot(f, f.clock.now, "s.jpg", "jpeg");
        await(f.database->insertVerification(PendingVerificationsCompanion::insert(f.clock.now, "verification_1.jpg", "y")));
        const auto reply = [&](const RecordedRequest&) {
            if (!failing) {
                return entryAnswer();
            }
            if (answer == -2) {
                return ScriptedResponse::closeConnection();
            }
            return answer == 0 ? ScriptedResponse::stall() : ScriptedResponse::json(answer, QJsonObject {});
        };
        f.server.on("POST", "/api/screenshots", reply);
        f.server.on("POST", "/api/verifications", reply);
        LogCapture logs;
        const QList<qint64> waits { 2, 4, 8, 16, 32, 64 };
        for (const qint64 wait : waits) { // twice the retry limit
            if (f.service->connectivity() == ConnectivityStatus::offline) {
                await(f.service->checkConnectivity()); // back online: starts the pass itself
                f.waitForPassEnd();
            } else {
                await(f.service->syncAll());
            }
            for (const char* table : { "pending_screenshots", "pending_verifications" }) {
                const RowState row = rowState(f, table, 1);
                QCOMPARE(row.status, QStringLiteral("pending"));
                QCOMPARE(row.retryCount, 0);
                QCOMPARE(row.nextAttemptAt, f.clock.now.toSecsSinceEpoch() + wait);
            }
            QVERIFY(logs.containsPart(QStringLiteral("[SyncService] Screenshot upload failed, next try in %1 s: ").arg(wait)));
            QVERIFY(logs.containsPart(QStringLiteral("[SyncService] Verification upload failed, next try in %1 s: ").arg(wait)));
            f.clock.advance(wait);
        }
        QVERIFY(!logs.containsPart("abandoned"));
        failing = false;
        if (f.service->connectivity() == ConnectivityStatus::offline) {
            await(f.service->checkConnectivity());
            f.waitForPassEnd();
        } else {
            await(f.service->syncAll());
        }
        QCOMPARE(await(f.service->getPendingCount()), 0);
        for (const char* path : { "/api/screenshots", "/api/verifications" }) {
            const qsizetype arrivals = posts(f, path).size();
            if (answer == -1) {
                QCOMPARE(arrivals, 1); // refused ones never arrive
            } else {
                QVERIFY(arrivals >= waits.size() + 1); // Qt sends a closed one again once
            }
        }
    }

    void refusedEvidenceIsDiscardedAtOnce()
    {
        SyncFixture f;
        queueShot(f, f.clock.now, "s.jpg", "jpeg");
        await(f.database->insertVerification(PendingVerificationsCompanion::insert(f.clock.now, "verification_1.jpg", "y")));
        f.server.on("POST", "/api/*", ScriptedResponse::json(422, QJsonObject { { "message", "bad picture" } }));
        LogCapture logs;
        await(f.service->syncAll());
        QVERIFY(logs.containsPart("[SyncService] Screenshot dead-lettered (4xx): "));
        QVERIFY(logs.containsPart("[SyncService] Verification dead-lettered (4xx): "));
        QCOMPARE(await(f.service->getPendingCount()), 0);
    }

    void newerDatabaseIsSaidOnceNotOnEveryPass()
    {
        SyncFixture f;
        {
            SQLite::Database db(f.database->filePath().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("CREATE TABLE pending_operations (id INTEGER PRIMARY KEY, kind TEXT NOT NULL)");
            db.exec("PRAGMA user_version = 12");
        }
        LogCapture logs;
        f.service->start();
        for (int pass = 0; pass < 3; ++pass) {
            await(f.service->syncAll());
            await(f.service->checkConnectivity());
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseTooNewError, await(f.service->queueCommand(EntryCommand::stop("e1"))));
        QTRY_VERIFY(!f.statuses.isEmpty());
        QCOMPARE(f.statuses.first(), status(true, 0));
        QCOMPARE(logs.lines().size(), 1);
        QVERIFY(logs.lines().first().startsWith(
            "[AppDatabase] The local database was written by a newer version of Talvo Rododav (schema version 12; "));
        SQLite::Database db(f.database->filePath().toStdString());
        SQLite::Statement version(db, "PRAGMA user_version");
        QVERIFY(version.executeStep());
        QCOMPARE(version.getColumn(0).getInt(), 12);
    }

    void onlyOnePassRunsAtATime()
    {
        SyncFixture f;
        queueStop(f, "e1");
        f.server.on("POST", "/api/time-entries/e1/stop", entryAnswer().heldBack());
        auto first = f.service->syncAll();
        auto second = f.service->syncAll();
        await(std::move(second)); // returns at once
        QVERIFY(f.service->isSyncing());
        QVERIFY(f.server.waitForHeld(1));
        f.server.releaseHeld();
        await(std::move(first));
        QCOMPARE(posts(f, "/api/").size(), 1);
        QVERIFY(!f.service->isSyncing());
    }

    void commandsReplayWithTheirKeyAndBody()
    {
        SyncFixture f;
        await(f.service->queueCommand(EntryCommand::pause("e1", "idle")));
        f.clock.advance(1);
        queueStop(f, "e1");
        f.server.on("POST", "/api/time-entries/*", entryAnswer());
        await(f.service->syncAll());
        const auto sent = posts(f, "/api/time-entries/");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].path, QStringLiteral("/api/time-entries/e1/pause"));
        QCOMPARE(sent[0].body, QByteArray("{\"reason\":\"idle\"}"));
        const qint64 queuedAt = f.clock.now.toMSecsSinceEpoch() - 1000;
        QCOMPARE(sent[0].header("X-Idempotency-Key"), QStringLiteral("pause_e1_%1").arg(queuedAt).toUtf8());
        QCOMPARE(sent[1].path, QStringLiteral("/api/time-entries/e1/stop"));
        QVERIFY(sent[1].body.isEmpty());
        QCOMPARE(sent[1].header("X-Idempotency-Key"), QStringLiteral("stop_e1_%1").arg(queuedAt + 1000).toUtf8());
    }

    // Rows on disk from earlier versions (type, entry id, key, body text as
    // the session wrote them) go out exactly as they were stored.
    void storedRowsReplayAsWritten_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QByteArray>("body");
        const QString at = QStringLiteral("2026-12-17T09:30:00.000Z");
        QTest::newRow("idle pause")
            << "pause" << QStringLiteral(R"({"reason":"Idle","idleSince":"2026-12-17T09:25:00.000Z","clientTime":"%1"})").arg(at)
            << QStringLiteral(R"({"reason":"Idle","idleSince":"2026-12-17T09:25:00.000Z","clientTime":"%1"})").arg(at).toUtf8();
        QTest::newRow("resume") << "resume" << QStringLiteral(R"({"includeIdle":false,"clientTime":"%1"})").arg(at)
                                << QStringLiteral(R"({"includeIdle":false,"clientTime":"%1"})").arg(at).toUtf8();
        QTest::newRow("stop") << "stop" << QStringLiteral(R"({"clientTime":"%1"})").arg(at)
                              << QStringLiteral(R"({"clientTime":"%1"})").arg(at).toUtf8();
        QTest::newRow("stop without a body") << "stop" << QStringLiteral("{}") << QByteArray();
        QTest::newRow("heartbeat") << "heartbeat" << QStringLiteral("{}") << QByteArray();
    }

    void storedRowsReplayAsWritten()
    {
        QFETCH(QString, type);
        QFETCH(QString, payload);
        QFETCH(QByteArray, body);
        SyncFixture f;
        const QString key = type + QStringLiteral("_e1_1797500000000");
        await(f.database->insertOp(PendingOperationsCompanion::insert(type, "e1", key, payload)));
        f.server.on("POST", "/api/time-entries/*", entryAnswer());
        await(f.service->syncAll());
        const auto sent = posts(f, "/api/time-entries/");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].path, QStringLiteral("/api/time-entries/e1/") + type);
        QCOMPARE(sent[0].body, body);
        QCOMPARE(sent[0].header("X-Idempotency-Key"), key.toUtf8());
        QVERIFY(!rowState(f, "pending_operations", 1).exists); // sent, and gone with the pass
    }

    void entryIdStaysOnePathSegment()
    {
        SyncFixture f;
        queueStop(f, "../../auth/logout?x=1");
        f.server.on("POST", "/api/*", entryAnswer());
        await(f.service->syncAll());
        const auto sent = posts(f, "/api/");
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent[0].path.startsWith("/api/time-entries/"));
        QVERIFY(sent[0].path.endsWith("/stop"));
        QCOMPARE(sent[0].path.count('/'), 4);
    }

    void unknownOperationIsDroppedUnsent()
    {
        SyncFixture f;
        await(f.database->insertOp(PendingOperationsCompanion::insert("sync", "e1", "sync_e1_1")));
        LogCapture logs;
        await(f.service->syncAll());
        QVERIFY(logs.contains("[SyncService] Unknown op type: sync"));
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(!rowState(f, "pending_operations", 1).exists);
    }

    void screenshotKeepsItsFieldOrder()
    {
        SyncFixture f;
        const QDateTime capturedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'123'900);
        OrderedJsonObject metadata { { "activityLevel", "50" }, { "timestamp", "replaced" }, { "timeEntryId", "e9" },
            { "appName", "Editor" } };
        // A stored row with metadata of any shape (the queue writes the 14 fields only).
        await(f.database->insertScreenshot(PendingScreenshotsCompanion::insert(
            capturedAt, "shot.jpg", QByteArray("\xFF\xD8\xFF", 3), std::nullopt, QString::fromUtf8(metadata.toJson()))));
        f.server.on("POST", "/api/screenshots", entryAnswer());
        await(f.service->syncAll());
        const RecordedRequest upload = f.server.last("POST", "/api/screenshots");
        const QByteArray key = "ss_1_1700000123000";
        QCOMPARE(upload.header("X-Idempotency-Key"), key);
        QStringList names;
        for (const auto& part : upload.multipart()) {
            names << part.name;
        }
        QCOMPARE(names, QStringList({ "screenshot", "timestamp", "idempotencyKey", "activityLevel", "timeEntryId", "appName" }));
        QCOMPARE(upload.part("screenshot")->fileName, QStringLiteral("shot.jpg"));
        QCOMPARE(upload.part("screenshot")->contentType, QByteArray("image/jpeg"));
        QCOMPARE(upload.part("screenshot")->data, QByteArray("\xFF\xD8\xFF", 3));
        QCOMPARE(upload.part("timestamp")->text(), QStringLiteral("replaced"));
        QCOMPARE(upload.part("idempotencyKey")->data, key);
        QCOMPARE(upload.part("timeEntryId")->text(), QStringLiteral("e9"));
    }

    void aCaptureIsQueuedAndReplayedWithItsFields_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("entry, url and usage") << true
                                              << QStringList { "activityLevel", "clickEvents", "kbEvents", "moveEvents", "activeTime",
                                                     "idleTime", "activeWindow", "appName", "url", "isBlurred", "timeEntryId", "topApps",
                                                     "topUrls", "aiPreClassification" };
        QTest::newRow("none of them") << false
                                      << QStringList { "activityLevel", "clickEvents", "kbEvents", "moveEvents", "activeTime", "idleTime",
                                             "activeWindow", "appName", "isBlurred", "topApps", "topUrls", "aiPreClassification" };
    }

    void aCaptureIsQueuedAndReplayedWithItsFields()
    {
        QFETCH(bool, full);
        QFETCH(QStringList, keys);
        SyncFixture f;
        CapturedScreenshot capture;
        capture.bytes = QByteArray("\xFF\xD8\xFF", 3);
        capture.filename = "screenshot_1700000000000.jpg";
        capture.capturedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        capture.isBlurred = true;
        ActivitySnapshot activity;
        activity.activityLevel = 42;
        activity.clickEvents = 3;
        activity.keyboardEvents = 40;
        activity.moveEvents = 7;
        activity.activeSeconds = 500;
        activity.idleSeconds = 100;
        activity.window.title = "Report — Editor";
        activity.window.appName = "editor";
        if (full) {
            activity.window.url = "https://example.org/a";
            activity.topApps = { AppUsage { "editor", 400 } };
            activity.topUrls = { UrlUsage { "example.org", 90 } };
        }
        ScreenshotUpload upload = ScreenshotUpload::fromCapture(capture, RowOwner { "ana", "org1" });
        upload.withActivity(activity);
        upload.aiPreClassification = OrderedJsonObject { { "category", "development" }, { "skipAI", false } };
        if (full) {
            upload.timeEntryId = "e7";
        }
        await(f.service->queueScreenshot(upload));
        const PendingScreenshot row = await(f.database->getPendingScreenshots()).first();
        QCOMPARE(row.owner(), std::optional<RowOwner>(RowOwner { "ana", "org1" }));
        QVERIFY(!row.entryId); // the entry id travels in the metadata
        const OrderedJsonObject metadata = OrderedJsonObject::parse(row.metadata.toUtf8());
        QCOMPARE(metadata.keys(), keys);
        for (const QString& key : keys) {
            QVERIFY2(metadata.value(key).isString(), qPrintable(key)); // every value is text
        }
        QCOMPARE(metadata.value("kbEvents").toString(), QStringLiteral("40"));
        QCOMPARE(metadata.value("isBlurred").toString(), QStringLiteral("true"));
        QCOMPARE(
            metadata.value("topApps").toString(), full ? QStringLiteral("[{\"name\":\"editor\",\"duration\":400}]") : QStringLiteral("[]"));
        QCOMPARE(metadata.value("aiPreClassification").toString(), QStringLiteral("{\"category\":\"development\",\"skipAI\":false}"));

        f.service->setOwnerSource([] { return std::optional<RowOwner>(RowOwner { "ana", "org1" }); });
        f.server.on("POST", "/api/screenshots", entryAnswer());
        await(f.service->syncAll());
        const RecordedRequest replay = f.server.last("POST", "/api/screenshots");
        QStringList names;
        for (const auto& part : replay.multipart()) {
            names << part.name;
        }
        QCOMPARE(names, QStringList({ "screenshot", "timestamp", "idempotencyKey" }) + keys);
        QCOMPARE(replay.part("screenshot")->fileName, capture.filename);
        QCOMPARE(replay.part("screenshot")->data, capture.bytes);
        QCOMPARE(replay.part("activeWindow")->text(), QStringLiteral("Report — Editor"));
        if (full) {
            QCOMPARE(replay.part("timeEntryId")->text(), QStringLiteral("e7"));
        }
    }

    void aScreenshotGoneBeforeItsImageIsReadIsSkipped()
    {
        SyncFixture f;
        const QDateTime capturedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        QList<qint64> ids;
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg" }) {
            ids << await(f.database->insertScreenshot(PendingScreenshotsCompanion::insert(capturedAt, name, QByteArray(name))));
        }
        // When the first upload arrives the pass has listed the rows (without
        // images) and read the first ones' images ahead, not the fourth's:
        // that row goes before its image is read.
        std::optional<QCoro::Task<>> removal;
        f.server.on("POST", "/api/screenshots", [&](const RecordedRequest&) {
            if (!removal) {
                removal.emplace(f.database->deleteScreenshots({ ids[3] }));
            }
            return entryAnswer();
        });
        await(f.service->syncAll());
        await(std::move(*removal));
        QStringList sent;
        for (const RecordedRequest& upload : f.server.requests("POST", "/api/screenshots")) {
            sent << upload.part("screenshot")->fileName;
            QCOMPARE(upload.part("screenshot")->data, sent.last().toUtf8()); // each with its own image
        }
        sent.sort(); // side by side, they may arrive in any order
        QCOMPARE(sent, QStringList({ "a.jpg", "b.jpg", "c.jpg", "e.jpg" }));
        QCOMPARE(await(f.database->countPending()), 0);
        QCOMPARE(f.statuses.last().pendingCount, 0);
    }

    void screenshotTimestampIsLocalWithoutZone()
    {
        SyncFixture f;
        const QDateTime capturedAt = QDateTime::fromSecsSinceEpoch(1'700'000'123);
        LogCapture logs;
        queueShot(f, capturedAt, "shot.jpg", "x");
        QVERIFY(logs.contains("[SyncService] Queued screenshot: shot.jpg"));
        f.server.on("POST", "/api/screenshots", entryAnswer());
        await(f.service->syncAll());
        QCOMPARE(f.server.last("POST", "/api/screenshots").part("timestamp")->text(),
            capturedAt.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss") + ".000");
    }

    void unreadableMetadataIsDiscardedAfterThreeAttempts()
    {
        SyncFixture f;
        await(f.database->insertScreenshot(PendingScreenshotsCompanion::insert(f.clock.now, "s.jpg", "x", std::nullopt, "[1]")));
        for (int attempt = 0; attempt < 3; ++attempt) {
            await(f.service->syncAll());
            QCOMPARE(rowState(f, "pending_screenshots", 1).retryCount, attempt + 1);
            f.clock.advance(SyncService::_backoffFor(attempt).count());
        }
        LogCapture logs;
        await(f.service->syncAll());
        f.settle();
        QVERIFY(logs.contains("[SyncService] Screenshot abandoned after 3 retries"));
        QVERIFY(f.statuses.contains(status(true, 0, QStringLiteral("Screenshot upload failed — screenshot discarded"))));
        QVERIFY(!rowState(f, "pending_screenshots", 1).exists);
        QVERIFY(f.server.requests().isEmpty());
    }

    void verificationsGoAsPhotoOrSkip()
    {
        SyncFixture f;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'100);
        await(f.database->insertVerification(PendingVerificationsCompanion::insert(at, "verification_1.jpg", QByteArray("\xFF\xD8", 2))));
        await(f.database->insertVerification(
            PendingVerificationsCompanion::insert(at, "verification_2.jpg", QByteArray(), QStringLiteral("away"))));
        f.server.on("POST", "/api/verifications", entryAnswer());
        await(f.service->syncAll());
        const auto sent = posts(f, "/api/verifications");
        QCOMPARE(sent.size(), 2);
        QStringList names;
        for (const auto& part : sent[0].multipart()) {
            names << part.name;
        }
        QCOMPARE(names, QStringList({ "photo", "timestamp", "idempotencyKey" }));
        QCOMPARE(sent[0].part("photo")->fileName, QStringLiteral("verification_1.jpg"));
        QCOMPARE(sent[0].header("X-Idempotency-Key"), QByteArray("vf_1_1700000100000"));
        const QByteArray skip = sent[1].body;
        QCOMPARE(sent[1].header("X-Idempotency-Key"), QByteArray("vf_2_1700000100000"));
        QVERIFY(skip.indexOf("\"timestamp\"") < skip.indexOf("\"idempotencyKey\""));
        QVERIFY(skip.indexOf("\"idempotencyKey\"") < skip.indexOf("\"skipped\":true"));
        QVERIFY(skip.indexOf("\"skipped\"") < skip.indexOf("\"skipReason\":\"away\""));
    }

    // Sent and discarded pictures leave no byte of themselves behind: not in
    // the file, not in its journal, not in its write-ahead log; neither
    // right after the pass nor after a close and a reopen.
    void sentAndDiscardedPicturesAreNotRecoverable()
    {
        SyncFixture f;
        const QByteArray marker = "RODODAV-MARKER-7";
        QByteArray picture;
        while (picture.size() < 200 * 1024) {
            picture += marker;
        }
        for (int i = 0; i < 3; ++i) {
            queueShot(f, f.clock.now.addSecs(i), QStringLiteral("s%1.jpg").arg(i), picture);
            await(f.database->insertVerification(PendingVerificationsCompanion::insert(f.clock.now, "verification_1.jpg", picture)));
        }
        f.server.on("POST", "/api/screenshots", entryAnswer());
        f.server.on("POST", "/api/verifications", entryAnswer());
        // One of each is refused by the server, and so discarded.
        int shots = 0;
        f.server.on("POST", "/api/screenshots",
            [&](const RecordedRequest&) { return ++shots == 2 ? ScriptedResponse::json(422, QJsonObject {}) : entryAnswer(); });
        int checks = 0;
        f.server.on("POST", "/api/verifications",
            [&](const RecordedRequest&) { return ++checks == 2 ? ScriptedResponse::json(422, QJsonObject {}) : entryAnswer(); });
        const QString path = f.database->filePath();
        auto copiesLeft = [&] {
            qsizetype copies = 0;
            for (const QString& file : { path, path + "-wal", path + "-journal" }) {
                QFile bytes(file);
                if (bytes.open(QIODevice::ReadOnly)) {
                    copies += bytes.readAll().count(marker);
                }
            }
            return copies;
        };
        QVERIFY(copiesLeft() > 0); // queued: the pictures are there
        await(f.service->syncAll());
        QCOMPARE(await(f.service->getPendingCount()), 0);
        QCOMPARE(shots, 3);
        QCOMPARE(checks, 3);
        QCOMPARE(copiesLeft(), 0);

        f.service.reset();
        await(f.database->close());
        f.database.reset();
        QCOMPARE(copiesLeft(), 0);
        AppDatabase reopened(path, f.clock.function());
        QCOMPARE(await(reopened.countPending()), 0);
        QCOMPARE(copiesLeft(), 0);
    }

    // A screenshot keeps the key of its capture: the live upload's key is the
    // one every replay sends, in the header and in the form.
    void aQueuedScreenshotKeepsTheKeyOfItsCapture()
    {
        SyncFixture f;
        ScreenshotUpload upload;
        upload.timestamp = Instant::fromDateTime(f.clock.now);
        upload.filename = "s.jpg";
        upload.imageBytes = "jpeg";
        upload.idempotencyKey = "ss_capture-key";
        await(f.service->queueScreenshot(upload));
        f.server.onSequence("POST", "/api/screenshots", { ScriptedResponse::json(503, QJsonObject {}), entryAnswer() });
        await(f.service->syncAll());
        f.clock.advance(300);
        await(f.service->syncAll());
        const QList<RecordedRequest> sent = posts(f, "/api/screenshots");
        QCOMPARE(sent.size(), 2);
        for (const RecordedRequest& attempt : sent) {
            QCOMPARE(attempt.header("X-Idempotency-Key"), QByteArray("ss_capture-key"));
            QCOMPARE(attempt.part("idempotencyKey")->text(), QStringLiteral("ss_capture-key"));
            QCOMPARE(attempt.multipart().at(2).name, QStringLiteral("idempotencyKey")); // in its place, once
            QCOMPARE(attempt.body.count("name=\"idempotencyKey\""), 1);
        }
    }

    void providersWireTheServiceAndItsStream()
    {
        SyncFixture f;
        Container container;
        container.overrideWith(databaseProvider, [&](Container&) { return std::make_unique<std::shared_ptr<AppDatabase>>(f.database); });
        container.overrideWith(httpClientProvider, [&](Container&) {
            HttpClientOptions options;
            options.baseUrl = f.server.url("/api");
            return std::make_unique<HttpClient>(options);
        });
        SyncService& service = container.read(syncServiceProvider);
        QVERIFY(service.healthUrl().endsWith("/health"));
        QVERIFY(!service.healthUrl().contains("/api/"));
        SyncStatusStream& stream = container.read(syncStatusProvider);
        QList<SyncStatus> seen;
        QObject::connect(&stream, &SyncStatusStream::published, [&](const SyncStatus& s) { seen.append(s); });
        await(service.queueCommand(EntryCommand::stop("e1")));
        f.settle();
        QCOMPARE(seen, QList<SyncStatus>({ status(true, 1) }));
    }

    void statusStreamPassesEveryPublicationOn()
    {
        SyncFixture f;
        SyncStatusStream stream(*f.service);
        QList<SyncStatus> seen;
        QObject::connect(&stream, &SyncStatusStream::published, [&](const SyncStatus& s) { seen.append(s); });
        queueStop(f, "e1");
        queueStop(f, "e2");
        f.settle();
        QCOMPARE(seen, QList<SyncStatus>({ status(true, 1), status(true, 2) }));
        QCOMPARE(stream.latest(), std::optional<SyncStatus>(status(true, 2)));
    }
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "test_sync_service.moc"
