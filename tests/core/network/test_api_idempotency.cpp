// The typed API against the bundled organisation server: a call that changes
// something takes effect once, however often the network stack or the
// caller sends it again.
#include "core/network/api_client.h"
#include "core/network/http_error.h"
#include "core/network/idempotency_key.h"
#include "core/network/token_storage.h"
#include "core/services/api/rododav_api.h"
#include "core/storage/memory_secret_store.h"
#include "support/await.h"
#include "support/org_server.h"

#include <QJsonArray>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// A signed-in configured client and typed API over the organisation server.
struct Session {
    explicit Session(OrgServer& server)
    {
        const QJsonObject login = server.login();
        await(tokens.saveTokens(login.value("accessToken").toString(), login.value("refreshToken").toString()));
        ApiClientSetup setup;
        setup.baseUrl = server.apiBaseUrl();
        setup.tokens = &tokens;
        client = createApiClient(std::move(setup));
        api = std::make_unique<RododavApi>(*client);
    }

    TokenStorage tokens { std::make_unique<MemorySecretStore>() };
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<RododavApi> api;
};

int stopEventsFor(OrgServer& server, const QString& entryId)
{
    int count = 0;
    for (const QJsonValue& event : server.control("GET", "/state").value("events").toArray()) {
        const QJsonObject object = event.toObject();
        count += object.value("event").toString() == QLatin1String("timeEntry:stopped")
            && object.value("payload").toObject().value("entryId").toString() == entryId;
    }
    return count;
}

QStringList keysSentTo(OrgServer& server, const QString& path)
{
    QStringList keys;
    for (const QJsonValue& record : server.control("GET", "/requests?path=" + path).value("requests").toArray()) {
        keys.append(record.toObject().value("headers").toObject().value("x-idempotency-key").toString());
    }
    return keys;
}

QString entryStatus(OrgServer& server, const QString& entryId)
{
    for (const QJsonValue& entry : server.control("GET", "/state").value("entries").toArray()) {
        if (entry.toObject().value("_id").toString() == entryId) {
            return entry.toObject().value("status").toString();
        }
    }
    return {};
}
} // namespace

class TestApiIdempotency : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }
    void init() { QVERIFY(m_server.control("POST", "/reset").value("ok").toBool()); }

    // The server stops the entry, then drops the connection before its
    // answer: the network stack sends the stop again by itself, with the
    // same key, and gets the first answer back.
    void aLostAnswerIsResentWithTheSameKeyAndTakesEffectOnce()
    {
        Session session(m_server);
        const TimeEntry entry = await(session.api->startTimer({}));
        const QString path = "/api/time-entries/" + entry.id() + "/stop";
        m_server.control("POST", "/faults", { { "path", path }, { "action", "drop" }, { "when", "after" } });

        const TimeEntry stopped = await(session.api->stopTimer(entry.id()));
        QCOMPARE(stopped.status(), QStringLiteral("completed"));
        const QStringList keys = keysSentTo(m_server, path);
        QCOMPARE(keys.size(), 2);
        QVERIFY(!keys[0].isEmpty());
        QCOMPARE(keys[1], keys[0]);
        QCOMPARE(stopEventsFor(m_server, entry.id()), 1);
    }

    // Every attempt of the live stop loses its answer, so the caller queues
    // the command with the key of its live attempt; the replay with that key
    // gets the first answer and the entry ends once.
    void aStopQueuedWithItsLiveKeyEndsTheEntryOnce()
    {
        Session session(m_server);
        const TimeEntry entry = await(session.api->startTimer({}));
        const QString path = "/api/time-entries/" + entry.id() + "/stop";
        m_server.control("POST", "/faults", { { "path", path }, { "action", "drop" }, { "when", "after" }, { "persistent", true } });

        const QString key = newIdempotencyKey();
        try {
            await(session.api->stopTimer(entry.id(), key));
            QFAIL("the stop should have lost its answer");
        } catch (const HttpError& error) {
            QVERIFY(error.isNetworkFailure());
        }
        QCOMPARE(entryStatus(m_server, entry.id()), QStringLiteral("completed")); // it did reach the server

        m_server.control("DELETE", "/faults");
        const TimeEntry replayed = await(session.api->stopTimer(entry.id(), key));
        QCOMPARE(replayed.id(), entry.id());
        QCOMPARE(replayed.status(), QStringLiteral("completed"));
        QCOMPARE(stopEventsFor(m_server, entry.id()), 1);
        const QStringList keys = keysSentTo(m_server, path);
        QVERIFY(keys.size() >= 3);
        for (const QString& sent : keys) {
            QCOMPARE(sent, key);
        }

        // A stop with a fresh key is a new command, which the ended entry refuses.
        try {
            await(session.api->stopTimer(entry.id()));
            QFAIL("a second stop should be refused");
        } catch (const HttpError& error) {
            QCOMPARE(error.statusCode(), std::optional<int>(409));
        }
    }

private:
    OrgServer m_server;
};

QTEST_GUILESS_MAIN(TestApiIdempotency)
#include "test_api_idempotency.moc"
