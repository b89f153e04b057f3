/*
 * Drives HttpClient end to end against a ScriptedHttpServer: each test scripts answers by method
 * and path, builds a client from optionsFor so that relative paths land under the server's /api,
 * and awaits the client's coroutines through test::await or test::awaitFailure. It then checks
 * both what the server recorded (paths, headers, bodies, connections accepted) and what came back
 * as HttpResponse or HttpError. Tests that stall the server or hold answers back call
 * waitForRequests or waitForHeld before acting, so a cancel, shutdown or release reaches a request
 * that is already in flight.
 */
#include "core/network/http_cancel_token.h"
#include "core/network/http_client.h"
#include "core/network/network_access.h"
#include "core/network/path_segment.h"
#include "support/await.h"
#include "support/scripted_http_server.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

// These types are QTest columns, and QFETCH needs them registered as metatypes.
Q_DECLARE_METATYPE(HttpErrorKind)
Q_DECLARE_METATYPE(rododav::test::ScriptedResponse)

namespace {
// The base URL is the server's /api, so "/x" is sent to "/api/x". Two-second time-outs keep a hung
// test short. The two default headers are checked on the wire, and a multipart body must replace
// the JSON type.
HttpClientOptions optionsFor(const ScriptedHttpServer& server)
{
    HttpClientOptions options;
    options.baseUrl = server.url(QStringLiteral("/api"));
    options.connectTimeout = 2s;
    options.sendTimeout = 2s;
    options.receiveTimeout = 2s;
    options.headers.set("Content-Type", "application/json").set("User-Agent", "Test/1.0");
    return options;
}

// Records the order in which hooks run and can end the chain.
class RecordingInterceptor : public HttpInterceptor {
public:
    // The journal is shared by reference with the test and the other interceptors, so it holds one
    // order for the whole chain.
    RecordingInterceptor(QString name, QStringList& journal) : m_name(std::move(name)), m_journal(journal) { }

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override
    {
        m_journal.append(m_name + QStringLiteral(".request"));
        // The header's name carries the interceptor's name, so the server can show that a later
        // interceptor's change reached the wire.
        request.headers.set("X-Seen-By-" + m_name.toUtf8(), "yes");
        co_return RequestStep::next(std::move(request));
    }
    QCoro::Task<ResponseStep> onResponse(HttpResponse response) override
    {
        m_journal.append(m_name + QStringLiteral(".response"));
        co_return ResponseStep::next(std::move(response));
    }
    QCoro::Task<ErrorStep> onError(HttpError error) override
    {
        m_journal.append(m_name + QStringLiteral(".error"));
        if (resolveErrors) {
            HttpResponse substitute;
            substitute.statusCode = 200;
            substitute.data = QStringLiteral("substitute");
            // Resolving ends the error chain: in the test the interceptor after this one gets no
            // onError call, and the call returns this answer as its result.
            co_return ErrorStep::resolve(substitute);
        }
        co_return ErrorStep::next(std::move(error));
    }

    // Public, so the test can switch it through a raw pointer after the interceptor has moved into
    // the client.
    bool resolveErrors = false;

private:
    QString m_name;
    QStringList& m_journal;
};
} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void sendsJsonAndHeadersAndDecodesTheAnswer()
    {
        ScriptedHttpServer server;
        server.on("POST", "/api/time-entries/start", ScriptedResponse::json(201, QJsonObject { { "_id", "e1" } }));
        HttpClient client(optionsFor(server));

        HttpRequest request = HttpRequest::post(QStringLiteral("/time-entries/start"));
        // An ordered object keeps its key order, so the body can be compared byte for byte; "a+b &
        // c" stays literal in JSON, and the query value with a space and a plus must come back
        // whole.
        request.withJson(OrderedJsonObject { { "projectId", "p1" }, { "description", "a+b & c" } })
            .withHeader("X-Idempotency-Key", QStringLiteral("stop_e1_1700"))
            .withQuery(QStringLiteral("tz"), QStringLiteral("Europe/Paris +1"));
        // Extra holds data for the client's own use; the loop at the end checks that none of it
        // reaches the wire headers.
        request.extra.insert(QStringLiteral("__authRetried"), true);
        const HttpResponse answer = test::await(client.fetch(request));

        QCOMPARE(answer.statusCode, 201);
        QCOMPARE(answer.data.toObject().value("_id").toString(), QStringLiteral("e1"));
        const RecordedRequest seen = server.last("POST", "/api/time-entries/start");
        QCOMPARE(seen.body, QByteArray("{\"projectId\":\"p1\",\"description\":\"a+b & c\"}"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("User-Agent"), QByteArray("Test/1.0"));
        QCOMPARE(seen.header("X-Idempotency-Key"), QByteArray("stop_e1_1700"));
        QCOMPARE(seen.queryValue(QStringLiteral("tz")), QStringLiteral("Europe/Paris +1"));
        for (const auto& [name, value] : seen.headers.fields()) {
            QVERIFY2(!name.contains("authRetried") && !value.contains("authRetried"), name.constData());
        }
    }

    // JSON is decoded only when the type says JSON and the body parses; anything else stays text,
    // and an empty body becomes null.
    void decodesBodiesByType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonValue>("data");
        QTest::newRow("json object") << QByteArray("application/json") << QByteArray("{\"a\":1}") << QJsonValue(QJsonObject { { "a", 1 } });
        QTest::newRow("json scalar") << QByteArray("application/json") << QByteArray("42") << QJsonValue(42);
        QTest::newRow("html stays text") << QByteArray("text/html") << QByteArray("<p>{}</p>") << QJsonValue(QStringLiteral("<p>{}</p>"));
        QTest::newRow("broken json stays text")
            << QByteArray("application/json") << QByteArray("{oops") << QJsonValue(QStringLiteral("{oops"));
        QTest::newRow("empty is null") << QByteArray("application/json") << QByteArray() << QJsonValue(QJsonValue::Null);
    }

    void decodesBodiesByType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QJsonValue, data);
        ScriptedHttpServer server;
        server.on("GET", "/api/x", ScriptedResponse::text(200, body, contentType));
        HttpClient client(optionsFor(server));
        QCOMPARE(test::await(client.get(QStringLiteral("/x"))).data, data);
    }

    void idsStayOnePathSegmentOnTheWire_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("wirePath");
        // Each id goes through encodePathSegment and must arrive as one segment between
        // time-entries and stop. '/', '?', '#', '%' and space are escaped; the ".." row expects
        // "%252E%252E" on the wire, so the id is never read as a step up the path.
        QTest::newRow("plain") << "65a1f0"
                               << "/api/time-entries/65a1f0/stop";
        QTest::newRow("slash and query") << "a/b?c#d"
                                         << "/api/time-entries/a%2Fb%3Fc%23d/stop";
        QTest::newRow("percent") << "50%"
                                 << "/api/time-entries/50%25/stop";
        QTest::newRow("dot dot") << ".."
                                 << "/api/time-entries/%252E%252E/stop";
        QTest::newRow("blank") << "a b"
                               << "/api/time-entries/a%20b/stop";
    }

    void idsStayOnePathSegmentOnTheWire()
    {
        QFETCH(QString, id);
        QFETCH(QString, wirePath);
        ScriptedHttpServer server;
        // Any method on any path under /api answers, and each row makes exactly one request.
        server.on("*", "/api/*", ScriptedResponse::json(QJsonObject {}));
        HttpClient client(optionsFor(server));
        test::await(client.post(QStringLiteral("/time-entries/") + encodePathSegment(id) + QStringLiteral("/stop")));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path, wirePath);
    }

    // An absolute URL skips the /api base. The request's own 50 ms receive time-out replaces the
    // client's two seconds, and the server waits 300 ms before answering, so the time-out must
    // fire.
    void absoluteUrlBypassesTheBaseAndRequestTimeoutWins()
    {
        ScriptedHttpServer server;
        server.on("GET", "/health", ScriptedResponse::json(QJsonObject { { "ok", true } }).withDelay(300ms));
        HttpClient client(optionsFor(server));
        const HttpError error
            = test::awaitFailure<HttpError>(client.fetch(HttpRequest::get(server.url("/health")).withReceiveTimeout(50ms)));
        QCOMPARE(error.kind(), HttpErrorKind::receiveTimeout);
        QCOMPARE(server.requests().first().path, QStringLiteral("/health"));
    }

    void failuresCarryTheirKind_data()
    {
        QTest::addColumn<ScriptedResponse>("script");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<int>("status");
        // A status of -1 marks a failure with no status. A stall after the headers still ends as a
        // receive time-out, a closed port as a connection error and a dropped connection as
        // unknown; only the 409 carries a status.
        QTest::newRow("stalled handler") << ScriptedResponse::stall() << false << HttpErrorKind::receiveTimeout << -1;
        QTest::newRow("stall after headers") << ScriptedResponse::json(QJsonObject { { "a", 1 } }).withStallAfterHeaders() << false
                                             << HttpErrorKind::receiveTimeout << -1;
        QTest::newRow("closed port") << ScriptedResponse() << true << HttpErrorKind::connectionError << -1;
        QTest::newRow("connection closed") << ScriptedResponse::closeConnection() << false << HttpErrorKind::unknown << -1;
        QTest::newRow("error status") << ScriptedResponse::json(409, QJsonObject { { "message", "busy" } }) << false
                                      << HttpErrorKind::badResponse << 409;
    }

    void failuresCarryTheirKind()
    {
        QFETCH(ScriptedResponse, script);
        QFETCH(bool, closedPort);
        QFETCH(HttpErrorKind, kind);
        QFETCH(int, status);
        ScriptedHttpServer server;
        server.on("GET", "/api/x", script);
        HttpClientOptions options = optionsFor(server);
        // A short receive time-out keeps the two stall rows quick.
        options.receiveTimeout = 150ms;
        if (closedPort) {
            // A port with nothing listening on it, so the connect fails.
            options.baseUrl = QStringLiteral("http://127.0.0.1:%1/api").arg(unusedLocalPort());
        }
        HttpClient client(options);
        const HttpError error = test::awaitFailure<HttpError>(client.get(QStringLiteral("/x")));
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.statusCode().value_or(-1), status);
        QCOMPARE(error.apiException(), nullptr); // plain clients carry no ApiException
        if (status > 0) {
            QCOMPARE(error.responseData().toObject().value("message").toString(), QStringLiteral("busy"));
        }
        QVERIFY(!error.toString().contains(QLatin1String("busy"))); // never the body
    }

    void interceptorsRunInOrderAndCanEndTheChain()
    {
        ScriptedHttpServer server;
        server.on("GET", "/api/ok", ScriptedResponse::json(QJsonObject {}));
        server.on("GET", "/api/fail", ScriptedResponse::json(500, QJsonObject {}));
        HttpClient client(optionsFor(server));
        QStringList journal;
        // Interceptors run in the order they were added.
        client.addInterceptor(std::make_unique<RecordingInterceptor>(QStringLiteral("A"), journal));
        auto second = std::make_unique<RecordingInterceptor>(QStringLiteral("B"), journal);
        // The raw pointer is taken before ownership moves into the client, so the test can still
        // change this interceptor later.
        RecordingInterceptor* b = second.get();
        client.addInterceptor(std::move(second));
        client.addInterceptor(std::make_unique<RecordingInterceptor>(QStringLiteral("C"), journal));

        test::await(client.get(QStringLiteral("/ok")));
        // Answers pass through the interceptors in the same order as requests, A before B before
        // C, not in reverse.
        QCOMPARE(journal, QStringList({ "A.request", "B.request", "C.request", "A.response", "B.response", "C.response" }));
        QCOMPARE(server.last("GET", "/api/ok").header("X-Seen-By-C"), QByteArray("yes"));

        journal.clear();
        b->resolveErrors = true;
        const HttpResponse substitute = test::await(client.get(QStringLiteral("/fail")));
        QCOMPARE(substitute.data.toString(), QStringLiteral("substitute"));
        // B resolves the 500, so C's onError never runs and the call succeeds with the substitute.
        QCOMPARE(journal, QStringList({ "A.request", "B.request", "C.request", "A.error", "B.error" }));
    }

    void uploadsMultipartForms()
    {
        ScriptedHttpServer server;
        server.on("POST", "/api/screenshots", ScriptedResponse::json(201, QJsonObject {}));
        HttpClient client(optionsFor(server)); // its default JSON type must give way
        MultipartForm form;
        // The bytes hold a line end, a line that looks like a boundary and NULs, so the form must
        // frame the part by its real boundary.
        static const char raw[] = "\xff\xd8\xff\xe0 binary \r\n--not-a-boundary\r\n\x00\x01";
        // The explicit length keeps the embedded NULs and drops only the array's terminating one.
        const QByteArray jpeg(raw, sizeof(raw) - 1); // the bytes up to the literal's own NUL
        form.addFile(QStringLiteral("screenshot"), QStringLiteral("shot \"1\".jpg"), "image/jpeg", jpeg);
        form.addField(QStringLiteral("metadata"), QStringLiteral("{\"a\":1}"));
        int progressCalls = 0;
        HttpRequest request = HttpRequest::post(QStringLiteral("/screenshots")).withMultipart(form);
        request.onSendProgress = [&](qint64, qint64) { ++progressCalls; };
        test::await(client.fetch(request));

        const RecordedRequest seen = server.last("POST", "/api/screenshots");
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const QList<RecordedPart> parts = seen.multipart();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QStringLiteral("screenshot"));
        // The quotes in the file name arrive escaped as %22.
        QCOMPARE(parts[0].fileName, QStringLiteral("shot %221%22.jpg"));
        QCOMPARE(parts[0].contentType, QByteArray("image/jpeg"));
        QCOMPARE(parts[0].data, jpeg);
        QCOMPARE(seen.part(QStringLiteral("metadata"))->json().toObject().value("a").toInt(), 1);
        // The send-progress callback runs at least once for the upload.
        QVERIFY(progressCalls > 0);
    }

    void downloadsToAFileWithProgress()
    {
        QTemporaryDir dir;
        // 256 KiB, that is 262144 bytes, large enough to arrive in several reads.
        const QByteArray payload(256 * 1024, 'x');
        ScriptedHttpServer server;
        server.on("GET", "/files/setup.exe", ScriptedResponse::text(200, payload, "application/octet-stream"));
        server.on("GET", "/files/missing.exe", ScriptedResponse::json(404, QJsonObject { { "message", "gone" } }));
        HttpClient client(optionsFor(server));

        qint64 lastReceived = 0;
        HttpRequest request = HttpRequest::get(server.url("/files/setup.exe"));
        request.onReceiveProgress = [&](qint64 received, qint64) { lastReceived = received; };
        const QString target = dir.filePath(QStringLiteral("setup.exe"));
        const HttpResponse answer = test::await(client.download(request, target));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), payload);
        // The user bits are masked out because they depend on who runs the test; what remains must
        // be owner read and write only, with nothing for group or others.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(lastReceived, payload.size());
        // What was written, for a caller to check the file against.
        QCOMPARE(answer.downloadedBytes, payload.size());
        // The hex SHA-256 of the bytes written, for comparing the file against a known hash.
        QCOMPARE(answer.downloadedSha256, QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());

        const QString missing = dir.filePath(QStringLiteral("missing.exe"));
        // A 404 download fails with the status and the decoded JSON body, and no file is left at
        // the target.
        const HttpError error = test::awaitFailure<HttpError>(client.download(HttpRequest::get(server.url("/files/missing.exe")), missing));
        QCOMPARE(error.statusCode(), std::optional<int>(404));
        QCOMPARE(error.responseData().toObject().value("message").toString(), QStringLiteral("gone"));
        QVERIFY(!QFile::exists(missing));
    }

    void redirectsStayWithinTheOrigin()
    {
        ScriptedHttpServer server;
        ScriptedHttpServer elsewhere;
        elsewhere.on("*", "*", ScriptedResponse::json(QJsonObject { { "stolen", true } }));
        server.on("GET", "/api/moved", ScriptedResponse::redirect(server.url("/api/here")));
        server.on("GET", "/api/here", ScriptedResponse::json(QJsonObject { { "here", true } }));
        server.on("GET", "/api/away", ScriptedResponse::redirect(elsewhere.url("/steal")));
        HttpClient client(optionsFor(server));

        HttpRequest moved = HttpRequest::get(QStringLiteral("/moved")).withHeader("Authorization", QStringLiteral("Bearer secret"));
        // A redirect to the same server is followed, and the final answer is returned.
        QVERIFY(test::await(client.fetch(moved)).data.toObject().value("here").toBool());

        HttpRequest away = HttpRequest::get(QStringLiteral("/away")).withHeader("Authorization", QStringLiteral("Bearer secret"));
        // A redirect to another origin is not followed: the call fails with the 302, and the other
        // server never sees a request or the Authorization header.
        const HttpError error = test::awaitFailure<HttpError>(client.fetch(away));
        QCOMPARE(error.statusCode(), std::optional<int>(302));
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    void cancelTokenEndsARunningRequest()
    {
        ScriptedHttpServer server;
        server.on("GET", "/api/slow", ScriptedResponse::stall());
        HttpClient client(optionsFor(server));
        auto token = std::make_shared<HttpCancelToken>();
        auto running = client.fetch(HttpRequest::get(QStringLiteral("/slow")).withCancelToken(token));
        // Cancelling only after the server has the request tests ending a request in flight, not
        // one that was never sent.
        QVERIFY(server.waitForRequests(1));
        token->cancel();
        QCOMPARE(test::awaitFailure<HttpError>(std::move(running)).kind(), HttpErrorKind::cancelled);
    }

    // When the application goes, the requests still running end: a request
    // in flight fails as cancelled at once instead of waiting for ever.
    void aRequestInFlightEndsWithTheApplication()
    {
        ScriptedHttpServer server;
        server.on("GET", "/api/slow", ScriptedResponse::stall());
        server.on("GET", "/api/fast", ScriptedResponse::json(QJsonObject {}));
        HttpClient client(optionsFor(server));
        std::optional<HttpError> failure;
        // A coroutine lambda called at once: it runs until the request suspends and records the
        // HttpError it catches, so the test can see the failure without awaiting.
        [](HttpClient* through, std::optional<HttpError>* into) -> QCoro::Task<> {
            try {
                auto slow = through->get(QStringLiteral("/slow"));
                co_await std::move(slow);
            } catch (const HttpError& error) {
                into->emplace(error);
            }
        }(&client, &failure);
        QVERIFY(server.waitForRequests(1));
        // Ends every request still running; the check after it needs the stored failure right
        // away.
        endRequestsInFlight();
        QVERIFY(failure.has_value()); // at once: no event loop may follow
        QCOMPARE(failure->kind(), HttpErrorKind::cancelled);
        QCOMPARE(failure->message(), QStringLiteral("The client was shut down."));
        QCOMPARE(test::await(client.get(QStringLiteral("/fast"))).statusCode, 200); // the manager stays
    }

    void reusesKeepAliveConnections()
    {
        ScriptedHttpServer server;
        server.on("GET", "/api/x", ScriptedResponse::json(QJsonObject {}));
        HttpClient first(optionsFor(server));
        HttpClient second(optionsFor(server));
        test::await(first.get(QStringLiteral("/x")));
        test::await(second.get(QStringLiteral("/x")));
        test::await(first.get(QStringLiteral("/x")));
        // Two clients and three calls share a single accepted connection, so kept-alive
        // connections are reused across clients.
        QCOMPARE(server.connectionsAccepted(), 1);
    }

    void serverScriptsSequencesAndHeldAnswers()
    {
        ScriptedHttpServer server;
        // The answers are served in order: the first call gets the 401, and the second waits at
        // the server until it is released.
        server.onSequence("GET", "/api/x",
            { ScriptedResponse::json(401, QJsonObject {}), ScriptedResponse::json(QJsonObject { { "n", 2 } }).heldBack() });
        HttpClient client(optionsFor(server));
        QCOMPARE(test::awaitFailure<HttpError>(client.get(QStringLiteral("/x"))).statusCode(), std::optional<int>(401));
        auto held = client.get(QStringLiteral("/x"));
        // Releasing before the held answer has arrived would leave nothing to release.
        QVERIFY(server.waitForHeld(1));
        server.releaseHeld();
        QCOMPARE(test::await(std::move(held)).data.toObject().value("n").toInt(), 2);
    }

    void changingRequestsCarryOneKeyPerCall()
    {
        ScriptedHttpServer server;
        server.on("*", "/api/*", ScriptedResponse::json(QJsonObject {}));
        HttpClientOptions options = optionsFor(server);
        int made = 0;
        // Counts every key made, so the test can tell whether a call drew a new one.
        options.idempotencyKeys = [&made] { return QStringLiteral("key-%1").arg(++made); };
        HttpClient client(options);
        for (const QByteArray method : { "GET", "POST", "PUT", "PATCH", "DELETE" }) {
            // Each method in turn, so the key rule is checked per method.
            test::await(client.fetch(HttpRequest(method, QStringLiteral("/x"))));
        }
        QCOMPARE(server.requests().size(), 5);
        QVERIFY(!server.requests()[0].hasHeader("X-Idempotency-Key")); // a GET changes nothing
        for (int i = 1; i < 5; ++i) {
            // POST, PUT, PATCH and DELETE each get a fresh key, key-1 to key-4.
            QCOMPARE(server.requests()[i].header("X-Idempotency-Key"), QStringLiteral("key-%1").arg(i).toUtf8());
        }
        // A caller's own key is kept.
        test::await(client.fetch(HttpRequest::post(QStringLiteral("/x")).withHeader("X-Idempotency-Key", QStringLiteral("mine"))));
        QCOMPARE(server.requests().last().header("X-Idempotency-Key"), QByteArray("mine"));
        // The caller's own key drew no new one, so only four keys were ever made.
        QCOMPARE(made, 4);
    }

    // The network stack sends a request once more by itself when its
    // connection closes without an answer: both arrivals carry one key, so
    // the server can apply the call once.
    void theStacksOwnResendCarriesTheSameKey()
    {
        ScriptedHttpServer server;
        server.on("POST", "/api/warm", ScriptedResponse::json(QJsonObject {}));
        server.onSequence("POST", "/api/time-entries/e1/stop",
            { ScriptedResponse::closeConnection(), ScriptedResponse::json(QJsonObject { { "ok", true } }) });
        HttpClient client(optionsFor(server));
        // This call leaves a kept-alive connection for the next one to go out on.
        test::await(client.post(QStringLiteral("/warm"))); // a keep-alive connection to reuse
        QVERIFY(test::await(client.post(QStringLiteral("/time-entries/e1/stop"))).data.toObject().value("ok").toBool());
        const QList<RecordedRequest> arrivals = server.requests("POST", "/api/time-entries/e1/stop");
        QCOMPARE(arrivals.size(), 2);
        QVERIFY(!arrivals[0].header("X-Idempotency-Key").isEmpty());
        QCOMPARE(arrivals[1].header("X-Idempotency-Key"), arrivals[0].header("X-Idempotency-Key"));
        // The second arrival came on another connection with the same key as the first.
        QVERIFY(arrivals[1].connectionId != arrivals[0].connectionId);
    }

    // Six requests hold every connection the network stack opens to one
    // origin; a seventh waits for one of them and goes out as soon as one is
    // free. The wait is bounded by its connect time-out: a stalled server
    // holding all six fails it, without it ever being sent, as a wait of our
    // own (not a verdict on the server). A request on connections of its own
    // never waits.
    void waitingForAFreeConnectionIsBoundedByTheConnectTimeout()
    {
        ScriptedHttpServer server;
        server.on("GET", "/api/held", ScriptedResponse::json(QJsonObject {}).heldBack());
        server.on("GET", "/health", ScriptedResponse::json(QJsonObject { { "status", "ok" } }));
        HttpClient client(optionsFor(server));
        std::vector<QCoro::Task<HttpResponse>> busy;
        // Six held requests, each keeping one connection busy until it is released.
        for (int i = 0; i < 6; ++i) {
            busy.push_back(client.fetch(HttpRequest::get(QStringLiteral("/held")).withReceiveTimeout(0ms)));
        }
        QVERIFY(server.waitForHeld(6));
        // One connection for each held request.
        QCOMPARE(server.connectionsAccepted(), 6);

        // Nothing comes free: the wait ends at the connect time-out.
        QElapsedTimer waited;
        waited.start();
        try {
            // A connect time-out of 150 ms with a receive time-out of 5 s, so only the wait for a
            // connection can end this call.
            test::await(client.fetch(HttpRequest::get(server.url("/health")).withConnectTimeout(150ms).withReceiveTimeout(5s)));
            QFAIL("a request waiting behind a stalled server must time out");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpErrorKind::connectionWait);
            // The message is the standard one for this kind, built with an empty second argument.
            QCOMPARE(error.message(), httpFailureMessage(HttpErrorKind::connectionWait, {}));
            QVERIFY(error.isNetworkFailure());
        }
        QVERIFY(waited.elapsed() >= 150);
        // The waiting request never reached the server.
        QCOMPARE(server.count("GET", "/health"), 0);

        HttpRequest apart = HttpRequest::get(server.url("/health")).withConnectTimeout(150ms).withReceiveTimeout(5s);
        // On connections of its own, the request skips the wait and opens a seventh connection.
        apart.ownConnections = true;
        QCOMPARE(test::await(client.fetch(apart)).statusCode, 200);
        QCOMPARE(server.count("GET", "/health"), 1);
        QCOMPARE(server.connectionsAccepted(), 7);

        // One comes free within the limit: it goes out on it.
        auto probe = client.fetch(HttpRequest::get(server.url("/health")).withConnectTimeout(2s).withReceiveTimeout(5s));
        // After 50 ms the probe is still waiting and has not reached the server; the one /health
        // so far is the earlier request.
        QTest::qWait(50);
        QVERIFY(!probe.isReady());
        QCOMPARE(server.count("GET", "/health"), 1);
        // Releasing one held answer frees its connection, and the probe goes out on it.
        server.releaseHeld(1);
        const HttpResponse answer = test::await(std::move(probe));
        QCOMPARE(answer.statusCode, 200);
        QCOMPARE(answer.data.toObject().value("status").toString(), QStringLiteral("ok"));
        server.releaseHeld();
        for (auto& request : busy) {
            QCOMPARE(test::await(std::move(request)).statusCode, 200);
        }
        // Still seven connections: the probe reused the freed one instead of opening another.
        QCOMPARE(server.connectionsAccepted(), 7);
    }

    // An answer larger than its request's bound fails before it is held
    // whole, on both paths (a read goes through the network stack, a change
    // through our own transport), whatever says where its body ends.
    void answersLargerThanTheBoundFail_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<ScriptedResponse>("script");
        QTest::addColumn<bool>("fits");
        // 5000 bytes against a bound of 1024, while the fitting body is exactly 1024.
        const QByteArray big(5000, 'x');
        const QByteArray fitting(1024, 'y');
        for (const QByteArray& method : { QByteArray("GET"), QByteArray("POST") }) {
            const char* path = method == "GET" ? "read" : "change";
            // Each framing is tried for both methods: by length, in 700-byte chunks, until close,
            // and as an error status.
            QTest::addRow("%s, by length", path) << method << ScriptedResponse::text(200, big) << false;
            QTest::addRow("%s, chunked", path) << method << ScriptedResponse::text(200, big).withChunks(700) << false;
            QTest::addRow("%s, until close", path) << method << ScriptedResponse::text(200, big).withoutContentLength() << false;
            QTest::addRow("%s, an error answer", path) << method << ScriptedResponse::text(500, big) << false;
            // Chunks of 300, 300, 300 and 124 bytes make exactly 1024, which must pass.
            QTest::addRow("%s, at the bound", path) << method << ScriptedResponse::text(200, fitting).withChunks(300) << true;
        }
    }

    void answersLargerThanTheBoundFail()
    {
        QFETCH(QByteArray, method);
        QFETCH(ScriptedResponse, script);
        QFETCH(bool, fits);
        ScriptedHttpServer server;
        server.on(method, "/api/x", script);
        HttpClientOptions options = optionsFor(server);
        // The bound applies to every answer this client holds in memory.
        options.maxAnswerBytes = 1024;
        HttpClient client(options);
        HttpRequest request(method, QStringLiteral("/x"));
        if (fits) {
            QCOMPARE(test::await(client.fetch(request)).rawBody.size(), 1024);
            return;
        }
        const HttpError error = test::awaitFailure<HttpError>(client.fetch(request));
        // Too large is reported as unknown, and the message names the bound of 1024.
        QCOMPARE(error.kind(), HttpErrorKind::unknown);
        QCOMPARE(error.message(), QStringLiteral("The server's answer is larger than 1024 bytes."));
        QVERIFY(error.response());
        // The answer is kept with its status and the too-large flag, but its body is dropped.
        QVERIFY(error.response()->bodyTooLarge);
        QCOMPARE(error.statusCode(), std::optional<int>(script.status));
        QVERIFY(error.response()->rawBody.isEmpty());
    }

    // A download is not held: it streams to its file past the bound.
    void downloadsAreNotBounded()
    {
        // A 5000-byte file, well past the client's bound of 1024.
        ScriptedHttpServer server;
        server.on("GET", "/api/file", ScriptedResponse::text(200, QByteArray(5000, 'z'), "application/octet-stream"));
        HttpClientOptions options = optionsFor(server);
        options.maxAnswerBytes = 1024;
        HttpClient client(options);
        QTemporaryDir dir;
        test::await(client.download(HttpRequest::get(QStringLiteral("/file")), dir.filePath("f.bin")));
        QFile file(dir.filePath("f.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // All 5000 bytes reach the file.
        QCOMPARE(file.size(), 5000);
    }

    void textFormsHoldKindStatusAndMessageOnly()
    {
        // The text form is kind, status, message and code; without a status it shows "-" and the
        // code part is left out.
        QCOMPARE(ApiException(QStringLiteral("Gone"), 404, QStringLiteral("NOT_FOUND")).toString(),
            QStringLiteral("ApiException(404): Gone [NOT_FOUND]"));
        QCOMPARE(ApiException(QStringLiteral("Offline")).toString(), QStringLiteral("ApiException(-): Offline"));
        HttpResponse answer;
        answer.statusCode = 500;
        answer.rawBody = "token=abc";
        answer.headers.set("Set-Cookie", "sid=1");
        HttpRequest request = HttpRequest::get(QStringLiteral("/x")).withHeader("Authorization", QStringLiteral("Bearer abc"));
        const HttpError error(HttpErrorKind::badResponse, request, answer, QStringLiteral("Broken"));
        // The error's text names only its kind, status and message: no body, cookie or
        // Authorization.
        QCOMPARE(error.toString(), QStringLiteral("HttpError(badResponse, 500): Broken"));
        // what() returns the text form as UTF-8.
        QCOMPARE(QByteArray(error.what()), error.toString().toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
