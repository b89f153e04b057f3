// The offline queue against the bundled local organisation server, which
// honours idempotency keys: a command whose answer was lost is queued with
// the key of its live attempt, so its replay is not applied a second time.
#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/services/sync/sync_service.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/org_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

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
        await(service.queueOperation(entryId, "stop", std::nullopt, key));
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

private:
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
