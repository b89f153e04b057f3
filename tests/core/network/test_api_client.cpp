/*
 * Drives the configured API client, and the plain clients built beside it, against a scripted
 * local HTTP server, checking both what goes on the wire and what callers get back. Most tests
 * build a Fixture, whose client reads tokens from an in-memory store and device details from a
 * coroutine. They then script answers per method and path, await the client's tasks and inspect
 * the requests the server recorded. The refresh tests hold answers back on the server and release
 * them in a set order. That way several 401s, the single refresh call and the repeats with the new
 * token interleave exactly as each test needs.
 */
#include "core/config/endpoints.h"
#include "core/network/api_client.h"
#include "core/network/auth_interceptor.h"
#include "core/network/error_mapping_interceptor.h"
#include "core/network/extract_list.h"
#include "core/network/http_cancel_token.h"
#include "core/network/plain_clients.h"
#include "core/network/token_storage.h"
#include "core/storage/memory_secret_store.h"
#include "support/await.h"
#include "support/scripted_http_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

// Registered so that QTest data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(HttpErrorKind)
Q_DECLARE_METATYPE(rododav::test::ScriptedResponse)

namespace {
// The fixed identity whose values reappear in the device headers and, as the app version, in
// X-App-Version and User-Agent.
const DeviceIdentity kDevice({ QStringLiteral("device-1"), QStringLiteral("Test PC"), QStringLiteral("linux"), QStringLiteral("Debian 12"),
    QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("2.1.11") });

QCoro::Task<DeviceIdentity> knownDevice()
{
    co_return kDevice;
}

QCoro::Task<DeviceIdentity> brokenDevice()
{
    throw std::runtime_error("preferences unwritable");
    // The unreachable co_return makes this function a coroutine. The throw is therefore raised
    // through the task when the client awaits it, not at the call.
    co_return kDevice;
}

// Runs a token lookup to completion in place, so each stored-token check fits in one expression.
std::optional<QString> stored(QCoro::Task<std::optional<QString>> task)
{
    return test::await(std::move(task));
}

// Builds a QJsonObject from literal pairs. A repeated key keeps its last value, because insert
// replaces.
QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> entries)
{
    QJsonObject result;
    for (const auto& [key, value] : entries) {
        result.insert(key, value);
    }
    return result;
}

// The configured client against a scripted server, with tokens in memory.
struct Fixture {
    // Declared before client, so the server and token store are built first and destroyed last.
    // The client holds a pointer to tokens.
    ScriptedHttpServer server;
    TokenStorage tokens { std::make_unique<MemorySecretStore>() };
    std::unique_ptr<HttpClient> client;

    // The device source defaults to the fixed identity. Passing brokenDevice makes the identity
    // lookup throw instead.
    explicit Fixture(std::function<QCoro::Task<DeviceIdentity>()> device = knownDevice)
    {
        ApiClientSetup setup;
        setup.baseUrl = server.url(QStringLiteral("/api"));
        setup.tokens = &tokens;
        setup.deviceIdentity = std::move(device);
        client = createApiClient(std::move(setup));
    }

    // Dereferenced without a check: the fixture relies on createApiClient having put an
    // AuthInterceptor in the chain.
    AuthInterceptor& auth() { return *client->findInterceptor<AuthInterceptor>(); }

    // Answers 401 (held back) while the request carries the old token, and
    // the path's own data once it carries the new one.
    void expireOldToken(const QString& path, const QString& message)
    {
        // Held back answers stay on the server until the test calls releaseHeld. The answer to the
        // new token is not held and goes out at once.
        server.on("GET", QStringLiteral("/api") + path, [path, message](const RecordedRequest& request) {
            if (request.header("Authorization") == "Bearer new") {
                return ScriptedResponse::envelope(object({ { "path", path } }));
            }
            return ScriptedResponse::json(401, object({ { "message", message } })).heldBack();
        });
    }

    // Sends GETs to `paths`, makes the first 401 arrive alone, lets the
    // others arrive while the refresh (held back) runs, then answers the
    // refresh with `refreshAnswer`.
    std::vector<QCoro::Task<HttpResponse>> raceThroughOneRefresh(const QStringList& paths, ScriptedResponse refreshAnswer)
    {
        // Held back too, so the refresh only finishes when the final releaseHeld lets it go.
        server.on("POST", QStringLiteral("/api/auth/refresh"), refreshAnswer.heldBack());
        std::vector<QCoro::Task<HttpResponse>> calls;
        for (const QString& path : paths) {
            calls.push_back(client->get(path));
        }
        // With three paths, this waits until all three 401s are held, then lets one through so
        // that its caller starts the refresh.
        if (!server.waitForHeld(int(paths.size()))) {
            // qFatal is used instead of QVERIFY because QVERIFY returns from the enclosing
            // function, which only compiles in a void function, and this helper returns the calls.
            qFatal("the first answers did not arrive");
        }
        server.releaseHeld(1);
        // Two 401s plus the refresh are now held. Releasing size - 1 of them, two with three
        // paths, is meant to let the remaining 401s arrive while the refresh is still held.
        if (!server.waitForHeld(int(paths.size()))) { // the others plus the refresh
            qFatal("the refresh did not start");
        }
        server.releaseHeld(int(paths.size()) - 1);
        QDeadlineTimer deadline(5000);
        // Pumps the event loop in waits of at most 20 ms, for up to five seconds, until each later
        // 401 has queued behind the refresh in the auth interceptor.
        while (auth().waitingCount() < int(paths.size()) - 1 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        if (auth().waitingCount() != int(paths.size()) - 1) {
            qFatal("the later 401s did not join the waiting list");
        }
        // With no count, this releases everything still held, here the refresh, whose answer
        // decides all the queued calls.
        server.releaseHeld();
        // The tasks are returned unawaited, and the caller awaits them in path order.
        return calls;
    }
};
} // namespace

class TestApiClient : public QObject {
    Q_OBJECT

private slots:
    void sendsDeviceAuthorisationAndAgentHeaders()
    {
        Fixture fixture;
        fixture.server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray {}));
        test::await(fixture.client->get(QStringLiteral("/projects")));
        RecordedRequest seen = fixture.server.last("GET", "/api/projects");
        QCOMPARE(seen.header("X-Device-Id"), QByteArray("device-1"));
        QCOMPARE(seen.header("X-Device-Name"), QByteArray("Test PC"));
        QCOMPARE(seen.header("X-Device-Platform"), platformLabel().toUtf8());
        QCOMPARE(seen.header("X-Device-Os"), QByteArray("Debian 12"));
        QCOMPARE(seen.header("X-App-Version"), QByteArray("2.1.11"));
        // User-Agent combines the identity's app version with the platform label.
        QCOMPARE(seen.header("User-Agent"), ("TalvoRododav/2.1.11 (" + platformLabel() + ")").toUtf8());
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        // No tokens are stored yet, so this request carries no Authorization. After saveTokens,
        // the next request carries the access token as a bearer.
        QVERIFY(!seen.hasHeader("Authorization"));

        test::await(fixture.tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1")));
        test::await(fixture.client->get(QStringLiteral("/projects")));
        QCOMPARE(fixture.server.last("GET", "/api/projects").header("Authorization"), QByteArray("Bearer a1"));
    }

    // A throwing identity lookup does not fail the request: it still goes out, without X-Device-Id
    // but with User-Agent.
    void failingDeviceIdentityOnlyDropsTheDeviceHeaders()
    {
        Fixture fixture(brokenDevice);
        fixture.server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray {}));
        test::await(fixture.client->get(QStringLiteral("/projects")));
        const RecordedRequest seen = fixture.server.last("GET", "/api/projects");
        QVERIFY(!seen.hasHeader("X-Device-Id"));
        QVERIFY(seen.hasHeader("User-Agent"));
    }

    void unwrapsEnvelopes_data()
    {
        // The total is read only when the body has a data key. A top-level total wins over
        // meta.total, and pagination.total is used when pagination is an object. A non-object
        // pagination falls through to meta. Bodies without data, and plain lists, pass through
        // unchanged with a null total.
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QJsonValue>("total");
        const QJsonArray list { object({ { "_id", "p1" } }) };
        QTest::newRow("list with pagination total")
            << QJsonValue(object({ { "data", list }, { "pagination", object({ { "total", 42 }, { "page", 1 } }) } })) << QJsonValue(list)
            << QJsonValue(42);
        QTest::newRow("envelope total first") << QJsonValue(
            object({ { "data", list }, { "total", 7 }, { "meta", object({ { "total", 9 } }) } }))
                                              << QJsonValue(list) << QJsonValue(7);
        QTest::newRow("meta total") << QJsonValue(
            object({ { "data", list }, { "pagination", "x" }, { "meta", object({ { "total", 9 } }) } }))
                                    << QJsonValue(list) << QJsonValue(9);
        QTest::newRow("null data") << QJsonValue(object({ { "data", QJsonValue::Null } })) << QJsonValue(QJsonValue::Null)
                                   << QJsonValue(QJsonValue::Null);
        // Even with its own total of 3, an object lacking data is not treated as an envelope.
        QTest::newRow("object without data unchanged")
            << QJsonValue(object({ { "items", list }, { "total", 3 } })) << QJsonValue(object({ { "items", list }, { "total", 3 } }))
            << QJsonValue(QJsonValue::Null);
        QTest::newRow("list unchanged") << QJsonValue(list) << QJsonValue(list) << QJsonValue(QJsonValue::Null);
    }

    void unwrapsEnvelopes()
    {
        QFETCH(QJsonValue, body);
        QFETCH(QJsonValue, data);
        QFETCH(QJsonValue, total);
        Fixture fixture;
        fixture.server.on("GET", "/api/projects", ScriptedResponse::json(body));
        const HttpResponse answer = test::await(fixture.client->get(QStringLiteral("/projects")));
        QCOMPARE(answer.data, data);
        QCOMPARE(answer.total, total);
        // totalCount() is compared only when the expected total is a number; the null rows skip
        // it.
        if (total.isDouble()) {
            QCOMPARE(answer.totalCount(), std::optional<qint64>(total.toInteger()));
        }
    }

    void mapsAnswersToApiExceptions_data()
    {
        QTest::addColumn<ScriptedResponse>("script");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");

        // 6 + 1987 + 7 = 2000 bytes of HTML. The page itself never becomes the message; the caller
        // gets the generic text for 500.
        const QByteArray html = "<html>" + QByteArray(1987, 'x') + "</html>";
        QTest::newRow("500 with message and code")
            << ScriptedResponse::json(500, object({ { "message", "Entry locked" }, { "code", "ENTRY_LOCKED" } })) << "Entry locked"
            << "ENTRY_LOCKED";
        QTest::newRow("500 html page") << ScriptedResponse::text(500, html, "text/html")
                                       << "The server encountered an error. Please retry shortly."
                                       << "";
        QTest::newRow("502 short text") << ScriptedResponse::text(502, "upstream down") << "upstream down"
                                        << "";
        // Plain text becomes the message up to 499 characters. At 500 characters, the message
        // falls back to the status's generic text, here the one for 400.
        QTest::newRow("499 characters of text")
            << ScriptedResponse::text(400, QByteArray(499, 'y')) << QString(499, QLatin1Char('y')) << "";
        QTest::newRow("500 characters of text") << ScriptedResponse::text(400, QByteArray(500, 'y')) << "The request was invalid."
                                                << "";
        QTest::newRow("418 without body") << ScriptedResponse::empty(418) << "Request failed with status 418."
                                          << "";
        // A present but empty message ends the lookup: error is not read, and the generic 400 text
        // is used. A null message, by contrast, falls through to error.
        QTest::newRow("empty message, error present")
            << ScriptedResponse::json(400, object({ { "message", "" }, { "error", "Bad thing" } })) << "The request was invalid."
            << "";
        QTest::newRow("null message, error present")
            << ScriptedResponse::json(400, object({ { "message", QJsonValue::Null }, { "error", "Bad thing" } })) << "Bad thing"
            << "";
        QTest::newRow("only error") << ScriptedResponse::json(403, object({ { "error", "Not yours" } })) << "Not yours"
                                    << "";
        // A list in message is likewise not usable text. It yields the generic text, and the error
        // field is ignored.
        QTest::newRow("list in message") << ScriptedResponse::json(
            400, object({ { "message", QJsonArray { "a", "b" } }, { "error", "x" } }))
                                         << "The request was invalid."
                                         << "";
        // A null code falls through to errorCode, while a numeric code yields no code at all.
        QTest::newRow("errorCode when code is null")
            << ScriptedResponse::json(409, object({ { "code", QJsonValue::Null }, { "errorCode", "DUP" } }))
            << "This action conflicts with the current state."
            << "DUP";
        QTest::newRow("numeric code ignored") << ScriptedResponse::json(429, object({ { "code", 12 } }))
                                              << "Too many requests. Please slow down and retry."
                                              << "";
        QTest::newRow("404") << ScriptedResponse::json(404, QJsonObject {}) << "The requested resource was not found."
                             << "";
        QTest::newRow("423") << ScriptedResponse::json(423, QJsonObject {}) << "This workspace is currently frozen."
                             << "";
        QTest::newRow("503") << ScriptedResponse::empty(503) << "The server encountered an error. Please retry shortly."
                             << "";
    }

    void mapsAnswersToApiExceptions()
    {
        QFETCH(ScriptedResponse, script);
        QFETCH(QString, message);
        QFETCH(QString, code);
        Fixture fixture;
        fixture.server.on("POST", "/api/time-entries/start", script);
        // Every scripted answer here has a status, so the kind is badResponse and the status
        // appears both on the error and on its ApiException.
        const HttpError error = test::awaitFailure<HttpError>(fixture.client->post(QStringLiteral("/time-entries/start"), QJsonObject {}));
        QCOMPARE(error.kind(), HttpErrorKind::badResponse);
        QVERIFY(error.apiException());
        QCOMPARE(error.message(), message);
        QCOMPARE(error.apiException()->message(), message);
        QCOMPARE(error.apiException()->statusCode(), std::optional<int>(script.status));
        QCOMPARE(error.apiException()->code().value_or(QString()), code);
        QCOMPARE(error.statusCode(), std::optional<int>(script.status));
    }

    void mapsFailuresWithoutAnswer_data()
    {
        QTest::addColumn<ScriptedResponse>("script");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<QString>("message");
        // Each row fails before any status arrives: a 150 ms receive time-out against a stalled
        // answer, a port nothing listens on, a dropped connection, or a cancel.
        QTest::newRow("receive time-out") << ScriptedResponse::stall() << false << false << HttpErrorKind::receiveTimeout
                                          << "The request timed out. Check your connection and retry.";
        QTest::newRow("connection error") << ScriptedResponse() << true << false << HttpErrorKind::connectionError
                                          << "Unable to reach the server. You appear to be offline.";
        QTest::newRow("closed without answer") << ScriptedResponse::closeConnection() << false << false << HttpErrorKind::unknown
                                               << "An unexpected error occurred.";
        QTest::newRow("cancelled") << ScriptedResponse::stall() << false << true << HttpErrorKind::cancelled << "Request was cancelled.";
    }

    void mapsFailuresWithoutAnswer()
    {
        QFETCH(ScriptedResponse, script);
        QFETCH(bool, closedPort);
        QFETCH(bool, cancel);
        QFETCH(HttpErrorKind, kind);
        QFETCH(QString, message);
        Fixture fixture;
        fixture.server.on("GET", "/api/x", script);
        auto token = std::make_shared<HttpCancelToken>();
        HttpRequest request
            = HttpRequest::get(closedPort ? QStringLiteral("http://127.0.0.1:%1/api/x").arg(unusedLocalPort()) : QStringLiteral("/x"));
        request.withReceiveTimeout(150ms).withCancelToken(token);
        auto call = fixture.client->fetch(request);
        if (cancel) {
            // The cancel is sent only after the server has seen the request, so it hits a call
            // already in flight.
            QVERIFY(fixture.server.waitForRequests(1));
            token->cancel();
        }
        const HttpError error = test::awaitFailure<HttpError>(std::move(call));
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.message(), message);
        // Even without an answer, the error carries an ApiException, though with no status.
        // toString shows the missing status as '-'.
        QVERIFY(error.apiException());
        QCOMPARE(error.apiException()->statusCode(), std::nullopt);
        QCOMPARE(error.toString(), QStringLiteral("HttpError(%1, -): %2").arg(httpErrorKindName(kind), message));
    }

    void extractsLists_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<int>("count");
        const QJsonObject one = object({ { "_id", "t1" } });
        // Only objects are kept, 2 of the 4 entries here.
        QTest::newRow("plain list drops non-objects") << QJsonValue(QJsonArray { one, 3, "x", one }) << 2;
        // A null under the key falls through to items. A key holding an object ends the search
        // with nothing, even though items has a list.
        QTest::newRow("key null, items used") << QJsonValue(object({ { "tasks", QJsonValue::Null }, { "items", QJsonArray { one, 5 } } }))
                                              << 1;
        QTest::newRow("key holds an object") << QJsonValue(object({ { "tasks", one }, { "items", QJsonArray { one } } })) << 0;
        QTest::newRow("key wins") << QJsonValue(object({ { "tasks", QJsonArray { one, one } }, { "items", QJsonArray { one } } })) << 2;
        // data is tried after the key and items. A non-object, non-list value yields an empty
        // list.
        QTest::newRow("data last") << QJsonValue(object({ { "data", QJsonArray { one } } })) << 1;
        QTest::newRow("nothing") << QJsonValue(object({ { "other", QJsonArray { one } } })) << 0;
        QTest::newRow("text") << QJsonValue(QStringLiteral("tasks")) << 0;
    }

    void extractsLists()
    {
        QFETCH(QJsonValue, data);
        QFETCH(int, count);
        const QList<QJsonObject> list = extractList(data, QStringLiteral("tasks"));
        QCOMPARE(list.size(), count);
        for (const QJsonObject& element : list) {
            // Each kept element is the t1 object, so no other value was turned into an object.
            QCOMPARE(element.value("_id").toString(), QStringLiteral("t1"));
        }
    }

    // Three 401s with the old token lead to one refresh. Each path is sent twice, and the second
    // send passes through all interceptors again, now with the new token.
    void simultaneous401sShareOneRefresh()
    {
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        const QStringList paths { "/a", "/b", "/c" };
        for (const QString& path : paths) {
            fixture.expireOldToken(path, QStringLiteral("expired ") + path);
        }
        auto calls = fixture.raceThroughOneRefresh(
            paths, ScriptedResponse::json(object({ { "data", object({ { "accessToken", "new" }, { "refreshToken", "r2" } }) } })));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const HttpResponse answer = test::await(std::move(calls[std::size_t(i)]));
            QCOMPARE(answer.data.toObject().value("path").toString(), paths[i]);
        }
        QCOMPARE(fixture.server.count("POST", "/api/auth/refresh"), 1);
        for (const QString& path : paths) {
            const QList<RecordedRequest> seen = fixture.server.requests("GET", QStringLiteral("/api") + path);
            QCOMPARE(seen.size(), 2);
            QCOMPARE(seen[1].header("Authorization"), QByteArray("Bearer new"));
            QCOMPARE(seen[1].header("X-Device-Id"), QByteArray("device-1")); // all interceptors apply again
            for (const auto& [name, value] : seen[1].headers.fields()) {
                // No header whose name contains authRetried may reach the server on the repeat.
                QVERIFY(!name.contains("authRetried"));
            }
        }
        const RecordedRequest refresh = fixture.server.last("POST", "/api/auth/refresh");
        // The refresh body holds only the stored refresh token. It goes out with User-Agent but
        // without Authorization or device headers, matching the refresh row of the plain-client
        // test.
        QCOMPARE(refresh.body, QByteArray("{\"refreshToken\":\"r1\"}"));
        QCOMPARE(refresh.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(refresh.header("User-Agent").startsWith("TalvoRododav/2.1.11"));
        QVERIFY(!refresh.hasHeader("Authorization"));
        QVERIFY(!refresh.hasHeader("X-Device-Id"));
        QCOMPARE(stored(fixture.tokens.getAccessToken()), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(stored(fixture.tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r2")));
        // Once the refresh has settled the queue, the interceptor no longer reports a refresh in
        // progress.
        QVERIFY(!fixture.auth().isRefreshing());
    }

    // The burst's later 401s arrive only after the refresh has ended: they
    // take its outcome instead of starting another refresh. The refresh goes
    // out on a kept-alive connection and is never sent twice, even when that
    // connection closes under it.
    void late401sOfABurstTakeTheOutcomeOfItsRefresh_data()
    {
        QTest::addColumn<ScriptedResponse>("refreshAnswer");
        QTest::addColumn<int>("status"); // every caller's; 200: all answered with the new token
        QTest::newRow("refresh answers 503") << ScriptedResponse::json(503, object({ { "message", "maintenance" } })) << 503;
        QTest::newRow("refresh connection closed") << ScriptedResponse::closeConnection() << -1;
        QTest::newRow("refresh without a token") << ScriptedResponse::json(object({ { "data", QJsonObject {} } })) << -1;
        QTest::newRow("refresh works") << ScriptedResponse::json(object({ { "accessToken", "new" }, { "refreshToken", "r2" } })) << 200;
    }

    void late401sOfABurstTakeTheOutcomeOfItsRefresh()
    {
        QFETCH(ScriptedResponse, refreshAnswer);
        QFETCH(int, status);
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        fixture.server.on("POST", "/api/warm", ScriptedResponse::envelope(QJsonObject {}));
        // The refresh reuses this connection. In the closeConnection row, the refresh count of one
        // then shows it was not retried on a fresh connection.
        test::await(fixture.client->post(QStringLiteral("/warm"))); // a kept-alive connection for the refresh to take
        fixture.server.on("POST", "/api/auth/refresh", refreshAnswer);
        const QStringList paths { "/a", "/b", "/c" };
        std::vector<QCoro::Task<HttpResponse>> calls;
        for (const QString& path : paths) {
            fixture.expireOldToken(path, QStringLiteral("expired ") + path);
            calls.push_back(fixture.client->get(path));
        }
        QVERIFY(fixture.server.waitForHeld(3));
        // All three 401s are held, and only one is released, so just one call starts the refresh.
        fixture.server.releaseHeld(1);
        QDeadlineTimer deadline(5000);
        // Waits up to five seconds until the refresh has been sent and has finished, so the
        // remaining 401s can only arrive after it.
        while ((fixture.server.count("POST", "/api/auth/refresh") == 0 || fixture.auth().isRefreshing()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        // Checked before releasing the rest, which guarantees that the later 401s really come
        // after the refresh.
        QVERIFY(!fixture.auth().isRefreshing());
        fixture.server.releaseHeld(); // the burst's last 401s, after the refresh ended
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (status == 200) {
                QCOMPARE(test::await(std::move(calls[i])).data.toObject().value("path").toString(), paths[int(i)]);
                continue;
            }
            const HttpError error = test::awaitFailure<HttpError>(std::move(calls[i]));
            // -1 means no status: a closed refresh connection or a 200 refresh answer lacking a
            // token leaves callers without one.
            QCOMPARE(error.statusCode().value_or(-1), status);
            QCOMPARE(error.request().path, paths[int(i)]);
        }
        QCOMPARE(fixture.server.count("POST", "/api/auth/refresh"), 1);
        if (status != 200) {
            // A failing refresh leaves the stored tokens as they were.
            QCOMPARE(stored(fixture.tokens.getAccessToken()), std::optional<QString>(QStringLiteral("old")));
            QCOMPARE(stored(fixture.tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r1")));
            // In the failing rows, the refresh also went out without an idempotency key.
            QVERIFY(!fixture.server.last("POST", "/api/auth/refresh").hasHeader("X-Idempotency-Key"));
        }
    }

    void failedRefreshFailsEveryone_data()
    {
        QTest::addColumn<ScriptedResponse>("refreshAnswer");
        QTest::addColumn<int>("status"); // what every caller sees; -1: no answer
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("tokensKept");
        // Refused: the session is over, and everyone gets the first 401.
        QTest::newRow("refresh answers 400") << ScriptedResponse::json(400, object({ { "message", "invalid refresh token" } })) << 401
                                             << "expired /a" << false;
        QTest::newRow("refresh answers 401") << ScriptedResponse::json(401, object({ { "message", "refresh expired" } })) << 401
                                             << "expired /a" << false;
        QTest::newRow("refresh answers 403") << ScriptedResponse::json(403, QJsonObject {}) << 401 << "expired /a" << false;
        // Not renewed, but not refused either: the tokens stay.
        QTest::newRow("refresh answers 404") << ScriptedResponse::json(404, QJsonObject {}) << 401 << "expired /a" << true;
        // No verdict: the tokens stay, and everyone sees why instead of a 401.
        QTest::newRow("no access token") << ScriptedResponse::json(object({ { "data", object({ { "refreshToken", "r2" } }) } })) << -1
                                         << "An unexpected error occurred." << true;
        QTest::newRow("token not text") << ScriptedResponse::json(object({ { "accessToken", 12345 } })) << -1
                                        << "An unexpected error occurred." << true;
        // A 2000-byte HTML 502 becomes the generic server message, with status 502.
        QTest::newRow("refresh answers a long html 502")
            << ScriptedResponse::text(502, "<html>" + QByteArray(2000, ' ') + "</html>", "text/html") << 502
            << "The server encountered an error. Please retry shortly." << true;
        QTest::newRow("refresh answers 503 with message")
            << ScriptedResponse::json(503, object({ { "message", "maintenance" } })) << 503 << "maintenance" << true;
        QTest::newRow("refresh answers 429") << ScriptedResponse::json(429, QJsonObject {}) << 429
                                             << "Too many requests. Please slow down and retry." << true;
    }

    void failedRefreshFailsEveryone()
    {
        QFETCH(ScriptedResponse, refreshAnswer);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, tokensKept);
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        const QStringList paths { "/a", "/b", "/c" };
        for (const QString& path : paths) {
            fixture.expireOldToken(path, QStringLiteral("expired ") + path);
        }
        auto calls = fixture.raceThroughOneRefresh(paths, refreshAnswer);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const HttpError error = test::awaitFailure<HttpError>(std::move(calls[i]));
            QCOMPARE(error.statusCode().value_or(-1), status);
            QCOMPARE(error.message(), message);
            QCOMPARE(error.apiException()->statusCode().value_or(-1), status);
            QCOMPARE(error.request().path, paths[int(i)]); // each fails as itself
            if (error.response()) {
                // When an answer is attached, it must not be the refresh's.
                QVERIFY(!error.response()->request.path.contains(QLatin1String("refresh")));
            }
        }
        QCOMPARE(fixture.server.count("POST", "/api/auth/refresh"), 1);
        for (const QString& path : paths) {
            // No GET is repeated after a failed refresh: each path is sent exactly once.
            QCOMPARE(fixture.server.count("GET", QStringLiteral("/api") + path), 1);
        }
        // tokensKept chooses between the untouched pair and both tokens cleared.
        const std::optional<QString> access = tokensKept ? std::optional<QString>(QStringLiteral("old")) : std::nullopt;
        const std::optional<QString> refresh = tokensKept ? std::optional<QString>(QStringLiteral("r1")) : std::nullopt;
        QCOMPARE(stored(fixture.tokens.getAccessToken()), access);
        QCOMPARE(stored(fixture.tokens.getRefreshToken()), refresh);
        QVERIFY(!fixture.auth().isRefreshing());
    }

    // The refresh meets a closed connection: no verdict, so the session
    // stays for the next attempt.
    void unreachableRefreshKeepsTheSession()
    {
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        // Not held back: this 401 arrives at once, and every GET to /x gets it until the handler
        // is replaced.
        fixture.server.on("GET", "/api/x", ScriptedResponse::json(401, object({ { "message", "jwt expired" } })));
        fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::closeConnection());
        const HttpError error = test::awaitFailure<HttpError>(fixture.client->get(QStringLiteral("/x")));
        // The lost refresh reaches the caller as a network failure, not as the caller's own 401.
        QVERIFY(error.isNetworkFailure());
        QCOMPARE(error.statusCode(), std::nullopt);
        QCOMPARE(stored(fixture.tokens.getAccessToken()), std::optional<QString>(QStringLiteral("old")));
        QCOMPARE(stored(fixture.tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r1")));

        // The next 401 refreshes again, and this time it works.
        fixture.expireOldToken(QStringLiteral("/x"), QStringLiteral("jwt expired"));
        fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::json(object({ { "accessToken", "new" } })));
        auto again = fixture.client->get(QStringLiteral("/x"));
        QVERIFY(fixture.server.waitForHeld(1));
        fixture.server.releaseHeld();
        QCOMPARE(test::await(std::move(again)).data.toObject().value("path").toString(), QStringLiteral("/x"));
    }

    void repeated401EndsTheSessionWithoutASecondRefresh()
    {
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        // /x answers 401 even to the new token, so the repeat fails as well. The client then stops
        // after one refresh, replaces the server's message with its session text, and clears both
        // tokens.
        fixture.server.on("GET", "/api/x", ScriptedResponse::json(401, QJsonObject {}));
        fixture.server.on(
            "POST", "/api/auth/refresh", ScriptedResponse::json(object({ { "accessToken", "new" }, { "refreshToken", "r2" } })));
        const HttpError error = test::awaitFailure<HttpError>(fixture.client->get(QStringLiteral("/x")));
        QCOMPARE(error.statusCode(), std::optional<int>(401));
        QCOMPARE(error.message(), QStringLiteral("Your session has expired. Please sign in again."));
        QCOMPARE(fixture.server.count("POST", "/api/auth/refresh"), 1);
        // Two GETs were sent: the original and one repeat with the new token.
        QCOMPARE(fixture.server.count("GET", "/api/x"), 2);
        QCOMPARE(stored(fixture.tokens.getAccessToken()), std::nullopt);
        QCOMPARE(stored(fixture.tokens.getRefreshToken()), std::nullopt);

        // Later requests go out without Authorization.
        fixture.server.on("GET", "/api/y", ScriptedResponse::envelope(QJsonObject {}));
        test::await(fixture.client->get(QStringLiteral("/y")));
        QVERIFY(!fixture.server.last("GET", "/api/y").hasHeader("Authorization"));
    }

    void refreshWithoutRefreshTokenKeepsTheStoredOne()
    {
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        fixture.expireOldToken(QStringLiteral("/x"), QStringLiteral("expired"));
        // The refresh answer has no refreshToken, so only the access token is replaced and r1
        // stays.
        fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::json(object({ { "accessToken", "new" } })));
        auto call = fixture.client->get(QStringLiteral("/x"));
        QVERIFY(fixture.server.waitForHeld(1));
        fixture.server.releaseHeld();
        QCOMPARE(test::await(std::move(call)).data.toObject().value("path").toString(), QStringLiteral("/x"));
        QCOMPARE(stored(fixture.tokens.getAccessToken()), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(stored(fixture.tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r1")));
    }

    void failedRepeatKeepsTheNewSessionAndTheWaitingList()
    {
        // The repeat of the first request times out after a good refresh: its
        // caller gets the time-out, the new tokens stay, and the waiting
        // request is still repeated.
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        // With the new token /slow stalls, so its repeat runs into the 200 ms receive time-out.
        fixture.server.on("GET", "/api/slow", [](const RecordedRequest& request) {
            if (request.header("Authorization") == "Bearer new") {
                return ScriptedResponse::stall();
            }
            return ScriptedResponse::json(401, QJsonObject {}).heldBack();
        });
        fixture.expireOldToken(QStringLiteral("/b"), QStringLiteral("expired"));
        fixture.server.on("POST", QStringLiteral("/api/auth/refresh"),
            ScriptedResponse::json(object({ { "accessToken", "new" }, { "refreshToken", "r2" } })).heldBack());
        auto slow = fixture.client->fetch(HttpRequest::get(QStringLiteral("/slow")).withReceiveTimeout(200ms));
        auto waiting = fixture.client->get(QStringLiteral("/b"));
        // Two 401s are held, one for /slow and one for /b. Releasing one of them starts the
        // refresh.
        QVERIFY(fixture.server.waitForHeld(2));
        fixture.server.releaseHeld(1);
        // The other 401 and the refresh are now held. Releasing one lets that 401 arrive while the
        // refresh is open, and QTRY_COMPARE waits until it has queued.
        QVERIFY(fixture.server.waitForHeld(2));
        fixture.server.releaseHeld(1);
        QTRY_COMPARE(fixture.auth().waitingCount(), 1);
        // Releases the refresh, after which both calls are repeated with the new token.
        fixture.server.releaseHeld();

        QCOMPARE(test::awaitFailure<HttpError>(std::move(slow)).kind(), HttpErrorKind::receiveTimeout);
        QCOMPARE(test::await(std::move(waiting)).data.toObject().value("path").toString(), QStringLiteral("/b"));
        QCOMPARE(stored(fixture.tokens.getAccessToken()), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(stored(fixture.tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r2")));
    }

    // A download answered 401 is repeated as a download: the file is written
    // by the repeat, or the call fails.
    void downloadRepeatedAfterARefreshWritesTheFile()
    {
        Fixture fixture;
        QTemporaryDir dir;
        // 65536 bytes of 'z', compared byte for byte with the file the repeat wrote.
        const QByteArray payload(64 * 1024, 'z');
        // These paths lie outside /api and are fetched by absolute server URL. They answer 401 to
        // the old token at once, with nothing held back.
        fixture.server.on("GET", "/files/setup.exe", [payload](const RecordedRequest& request) {
            if (request.header("Authorization") == "Bearer new") {
                return ScriptedResponse::text(200, payload, "application/octet-stream");
            }
            return ScriptedResponse::json(401, QJsonObject {});
        });
        fixture.server.on("GET", "/files/gone.exe", [](const RecordedRequest& request) {
            if (request.header("Authorization") == "Bearer new") {
                return ScriptedResponse::json(404, object({ { "message", "gone" } }));
            }
            return ScriptedResponse::json(401, QJsonObject {});
        });
        fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::json(object({ { "accessToken", "new" } })));

        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        const QString target = dir.filePath(QStringLiteral("setup.exe"));
        test::await(fixture.client->download(HttpRequest::get(fixture.server.url("/files/setup.exe")), target));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), payload);
        // Two GETs were sent: the 401 with the old token and the repeat that wrote the file.
        QCOMPARE(fixture.server.count("GET", "/files/setup.exe"), 2);

        // The refresh stored new as the access token. Storing old again makes the next download
        // meet a 401 and refresh once more.
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        const QString missing = dir.filePath(QStringLiteral("gone.exe"));
        const HttpError error
            = test::awaitFailure<HttpError>(fixture.client->download(HttpRequest::get(fixture.server.url("/files/gone.exe")), missing));
        QCOMPARE(error.statusCode(), std::optional<int>(404));
        QCOMPARE(error.message(), QStringLiteral("gone"));
        // A download whose repeat fails leaves no file at the target.
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("setup.exe") }); // no temporary left behind
    }

    // The refresh repeat and the waiting list keep the key each call was given.
    void repeatsAfterARefreshKeepTheirIdempotencyKeys()
    {
        Fixture fixture;
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), QStringLiteral("r1")));
        // The * pattern matches any path under time-entries, here e1/stop.
        fixture.server.on("POST", "/api/time-entries/*", [](const RecordedRequest& request) {
            if (request.header("Authorization") == "Bearer new") {
                return ScriptedResponse::envelope(QJsonObject {});
            }
            return ScriptedResponse::json(401, QJsonObject {});
        });
        fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::json(object({ { "accessToken", "new" } })));
        test::await(fixture.client->fetch(HttpRequest::post(QStringLiteral("/time-entries/e1/stop"))));
        const QList<RecordedRequest> sent = fixture.server.requests("POST", "/api/time-entries/e1/stop");
        QCOMPARE(sent.size(), 2);
        // The first send already has a non-empty key, and the repeat after the refresh sends the
        // same value.
        QVERIFY(!sent[0].header("X-Idempotency-Key").isEmpty());
        QCOMPARE(sent[1].header("X-Idempotency-Key"), sent[0].header("X-Idempotency-Key"));
        // The refresh has none: no transport sends it a second time.
        QVERIFY(!fixture.server.last("POST", "/api/auth/refresh").hasHeader("X-Idempotency-Key"));
    }

    void noRefreshTokenEndsTheSessionAtOnce()
    {
        Fixture fixture;
        // Only an access token is stored, so a 401 has no refresh token to renew it with.
        test::await(fixture.tokens.saveTokens(QStringLiteral("old"), std::nullopt));
        fixture.server.on("GET", "/api/x", ScriptedResponse::json(401, object({ { "message", "jwt expired" } })));
        const HttpError error = test::awaitFailure<HttpError>(fixture.client->get(QStringLiteral("/x")));
        // Unlike the repeated-401 case, the caller gets the server's own message, and the access
        // token is cleared.
        QCOMPARE(error.message(), QStringLiteral("jwt expired"));
        QCOMPARE(fixture.server.count("POST", "/api/auth/refresh"), 0);
        QCOMPARE(stored(fixture.tokens.getAccessToken()), std::nullopt);
    }

    void plainClientsGoAroundTheInterceptors_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("receive");
        QTest::addColumn<int>("send");
        QTest::addColumn<bool>("userAgent");
        // Expected connect, receive and send timeout counts for each plain client. Only the
        // refresh client sends a User-Agent.
        QTest::newRow("sign-in") << 0 << 15000 << 30000 << 0 << false;
        QTest::newRow("refresh") << 1 << 10000 << 30000 << 30000 << true;
        QTest::newRow("crash upload") << 2 << 10000 << 0 << 0 << false;
    }

    void plainClientsGoAroundTheInterceptors()
    {
        QFETCH(int, which);
        QFETCH(int, connect);
        QFETCH(int, receive);
        QFETCH(int, send);
        QFETCH(bool, userAgent);
        ScriptedHttpServer server;
        server.on("POST", "/api/auth/login", ScriptedResponse::json(object({ { "data", object({ { "accessToken", "a" } }) } })));
        // The plain clients take their origin from RODODAV_API_ENDPOINT when created. The variable
        // is unset before any check, so that a failing QCOMPARE, which returns early, cannot leave
        // it set for later tests.
        qputenv("RODODAV_API_ENDPOINT", server.origin().toUtf8());
        std::unique_ptr<HttpClient> client = which == 0 ? createSignInClient()
            : which == 1                                ? createRefreshClient()
                                                        : createCrashUploadClient();
        qunsetenv("RODODAV_API_ENDPOINT");
        QCOMPARE(client->options().baseUrl, server.url("/api"));
        QCOMPARE(client->options().connectTimeout.count(), connect);
        QCOMPARE(client->options().receiveTimeout.count(), receive);
        QCOMPARE(client->options().sendTimeout.count(), send);

        const HttpResponse answer = test::await(client->post(QStringLiteral("/auth/login"), object({ { "email", "e" } })));
        // The login answer keeps its data wrapper, because this client does not unwrap envelopes.
        QVERIFY(answer.data.toObject().contains("data")); // not unwrapped
        const RecordedRequest seen = server.last("POST", "/api/auth/login");
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.hasHeader("User-Agent") && seen.header("User-Agent").startsWith("TalvoRododav/"), userAgent);
        QVERIFY(!seen.hasHeader("X-Device-Id"));
        QVERIFY(!seen.hasHeader("Authorization"));

        server.on("POST", "/api/auth/login", ScriptedResponse::json(401, object({ { "message", "Wrong password" } })));
        const HttpError error = test::awaitFailure<HttpError>(client->post(QStringLiteral("/auth/login"), QJsonObject {}));
        QCOMPARE(error.statusCode(), std::optional<int>(401));
        // The 401 comes back as an HttpError with its status but no ApiException, since these
        // clients bypass the interceptors.
        QCOMPARE(error.apiException(), nullptr);
    }
};

// Runs with a non-GUI application object. The .moc include is needed because the Q_OBJECT test
// class lives in this source file.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
