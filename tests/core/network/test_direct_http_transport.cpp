/*
 * Tests the direct HTTP transport that carries changing requests over pooled connections, against
 * a scripted local server that records every request it gets, plus a raw socket server for the
 * send timeout. Requests go in through HttpClient (base URL and default headers), sendHttpRequest,
 * or a DirectHttpTransport of the test's own, and the returned QCoro tasks are awaited with
 * test::await or test::awaitFailure. The tests check what arrived byte for byte, what came back,
 * how failures are kinded and worded, how many connections the server accepted and how many stay
 * idle in the pool. Each test builds its own server, so counts such as connectionsAccepted start
 * from zero.
 */
#include "core/network/direct_http_transport.h"
#include "core/network/http_cancel_token.h"
#include "core/network/http_client.h"
#include "core/network/http_transport.h"
#include "core/network/multipart_form.h"
#include "support/await.h"
#include "support/scripted_http_server.h"
#include "support/test_certificates.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

// Registered so these types can be QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(HttpErrorKind)
Q_DECLARE_METATYPE(rododav::test::ScriptedResponse)

namespace {
// The base URL ends in "/api", so a relative path such as "/time-entries/e1" reaches the server as
// "/api/time-entries/e1"; the default headers set here are checked to arrive unchanged.
HttpClientOptions optionsFor(const QString& origin)
{
    HttpClientOptions options;
    options.baseUrl = origin + QStringLiteral("/api");
    options.connectTimeout = 2s;
    options.sendTimeout = 2s;
    options.receiveTimeout = 2s;
    options.headers.set("Content-Type", "application/json").set("Authorization", "Bearer token-1");
    return options;
}

// Requests sent without a client get no defaults from options, so the receive timeout is set on
// each request here.
HttpRequest post(const QString& url)
{
    HttpRequest request = HttpRequest::post(url);
    request.receiveTimeout = 2s;
    return request;
}

// A body that shows any byte lost, moved or changed.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes; adding i / 251 breaks that: i = 0 gives 0 and i =
        // 256 gives (1792 + 1) & 0xff = 1, so a block moved by 256 bytes no longer matches.
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}
} // namespace

class TestDirectHttpTransport : public QObject {
    Q_OBJECT

private slots:
    // Rows cover multibyte UTF-8 JSON, a large and a small multipart form, a POST with no body,
    // PATCH and DELETE.
    void changingRequestsArriveByteExact_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("multipart");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("json post") << QByteArray("POST") << false << QByteArray("{\"projectId\":\"p1\",\"note\":\"\xc3\xa9t\xc3\xa9\"}");
        QTest::newRow("screenshot of 250 KB") << QByteArray("POST") << true << patterned(250 * 1024);
        QTest::newRow("form with a small file") << QByteArray("POST") << true << patterned(100);
        QTest::newRow("bodiless post") << QByteArray("POST") << false << QByteArray();
        QTest::newRow("patch") << QByteArray("PATCH") << false << QByteArray("{\"a\":1}");
        QTest::newRow("delete") << QByteArray("DELETE") << false << QByteArray();
    }

    void changingRequestsArriveByteExact()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, multipart);
        QFETCH(QByteArray, body);
        ScriptedHttpServer server;
        server.on("*", "/api/*", ScriptedResponse::json(201, QJsonObject { { "ok", true } }));
        HttpClient client(optionsFor(server.origin()));
        HttpRequest request(method, QStringLiteral("/time-entries/e1"));
        request.withHeader("X-Idempotency-Key", QStringLiteral("key-1"));
        if (multipart) {
            MultipartForm form;
            form.addFile(QStringLiteral("screenshot"), QStringLiteral("shot.jpg"), "image/jpeg", body);
            form.addField(QStringLiteral("metadata"), QStringLiteral("{\"t\":1}"));
            request.withMultipart(form);
        } else if (!body.isEmpty()) {
            // An empty body sets nothing, so bodiless rows carry only the default Content-Type
            // from the options, which the else branch below still expects.
            request.withBody(body, "application/json");
        }
        qint64 sent = 0;
        // Keeps the last reported count; for a form it must equal the whole body, so the final
        // progress report covers every byte sent.
        request.onSendProgress = [&](qint64 done, qint64) { sent = done; };
        const HttpResponse answer = test::await(client.fetch(request));

        QCOMPARE(answer.statusCode, 201);
        QVERIFY(answer.data.toObject().value("ok").toBool());
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest seen = server.requests().first();
        QCOMPARE(seen.method, method);
        // The Host header must name the loopback host with the server's port exactly.
        QCOMPARE(seen.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer token-1"));
        QCOMPARE(seen.header("X-Idempotency-Key"), QByteArray("key-1"));
        // The declared length must equal the bytes the server actually read, so nothing was lost
        // or added on the way.
        QCOMPARE(seen.header("Content-Length"), QByteArray::number(seen.body.size()));
        // The direct path asks for no compressed answers, unlike reads through the network access
        // manager tested at the end.
        QVERIFY(!seen.hasHeader("Accept-Encoding"));
        if (multipart) {
            QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
            // The file part is looked up by name and must equal the patterned body byte for byte.
            QCOMPARE(seen.part(QStringLiteral("screenshot"))->data, body);
            QCOMPARE(seen.part(QStringLiteral("metadata"))->text(), QStringLiteral("{\"t\":1}"));
            QCOMPARE(sent, seen.body.size());
        } else {
            QCOMPARE(seen.body, body);
            QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        }
    }

    void formPiecesShareLargeDataAndMakeTheBody_data()
    {
        // Sizes straddle MultipartForm::sharedPieceSize: one byte under stays inside the text,
        // exactly that size is shared, since the test uses >=.
        QTest::addColumn<QList<qsizetype>>("fileSizes"); // each file followed by a field
        QTest::newRow("fields only") << QList<qsizetype> {};
        QTest::newRow("a file just under the shared size") << QList<qsizetype> { MultipartForm::sharedPieceSize - 1 };
        QTest::newRow("a file of the shared size") << QList<qsizetype> { MultipartForm::sharedPieceSize };
        QTest::newRow("a screenshot") << QList<qsizetype> { 250 * 1024 };
        QTest::newRow("two large files and a small one") << QList<qsizetype> { 250 * 1024, 10, 40 * 1024 };
    }

    void formPiecesShareLargeDataAndMakeTheBody()
    {
        QFETCH(QList<qsizetype>, fileSizes);
        MultipartForm form;
        form.addField(QStringLiteral("timestamp"), QStringLiteral("2026-12-16T08:00:00"));
        for (qsizetype i = 0; i < fileSizes.size(); ++i) {
            form.addFile(QStringLiteral("file%1").arg(i), QStringLiteral("f%1.jpg").arg(i), "image/jpeg", patterned(fileSizes[i]));
            form.addField(QStringLiteral("after%1").arg(i), QStringLiteral("x"));
        }
        QByteArray pieceType;
        QByteArray bodyType;
        // A fixed boundary makes the piecewise encoding comparable with the single-buffer one.
        const QList<QByteArray> pieces = form.encodePieces(&pieceType, "b0undary");
        // Joining the pieces must give exactly the body that encode builds, and both must report
        // the same content type.
        QCOMPARE(joinPieces(pieces), form.encode(&bodyType, "b0undary"));
        QCOMPARE(pieceType, bodyType);
        qsizetype shared = 0;
        for (const MultipartForm::Part& part : form.parts()) {
            const bool large = part.data.size() >= MultipartForm::sharedPieceSize;
            const bool found = std::any_of(
                pieces.begin(), pieces.end(), [&](const QByteArray& piece) { return piece.constData() == part.data.constData(); });
            QCOMPARE(found, large); // a large part goes out as it is, a small one inside the text
            shared += large ? 1 : 0;
        }
        // Each shared part adds its own piece plus the text piece after it; with fields only,
        // shared is 0 and the body is a single piece.
        QCOMPARE(pieces.size(), 2 * shared + 1); // text, data, text, ... text
    }

    void answersOfEveryStatusComeBack_data()
    {
        QTest::addColumn<ScriptedResponse>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Besides plain statuses, rows cover a chunked answer, one read until the server closes, a
        // 307 that must not be followed, and a 503 cut after 4 bytes that still returns "busy".
        QTest::newRow("created") << ScriptedResponse::json(201, QJsonObject { { "id", "e1" } }) << 201 << QByteArray("{\"id\":\"e1\"}");
        QTest::newRow("not found") << ScriptedResponse::json(404, QJsonObject { { "message", "gone" } }) << 404
                                   << QByteArray("{\"message\":\"gone\"}");
        QTest::newRow("server error as text") << ScriptedResponse::text(500, "broken") << 500 << QByteArray("broken");
        QTest::newRow("chunked") << ScriptedResponse::text(200, "an answer in pieces").withChunks(4) << 200
                                 << QByteArray("an answer in pieces");
        QTest::newRow("until the close") << ScriptedResponse::text(200, "all of it").withoutContentLength() << 200
                                         << QByteArray("all of it");
        QTest::newRow("redirect not followed") << ScriptedResponse::redirect(QStringLiteral("/api/elsewhere"), 307) << 307 << QByteArray();
        QTest::newRow("cut error answer keeps its part")
            << ScriptedResponse::text(503, "busy, try later").withBodyCutAfter(4) << 503 << QByteArray("busy");
    }

    void answersOfEveryStatusComeBack()
    {
        QFETCH(ScriptedResponse, script);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ScriptedHttpServer server;
        // X-Trace is added to every script so each row also checks that answer headers come back,
        // looked up below by their lowercase name.
        server.on("POST", "/api/x", script.withHeader("X-Trace", "t1"));
        const HttpResponse answer = test::await(sendHttpRequest(post(server.url("/api/x"))));
        QCOMPARE(answer.statusCode, status);
        QCOMPARE(answer.rawBody, body);
        // The decoded data must be exactly what decodeBody makes of the raw body under the
        // answer's content type.
        QCOMPARE(answer.data, HttpResponse::decodeBody(body, answer.headers.value("content-type")));
        QCOMPARE(answer.headers.value("x-trace"), QByteArray("t1"));
        QCOMPARE(answer.url, QUrl(server.url("/api/x")));
        QCOMPARE(answer.request.method, QByteArray("POST"));
        // Zero requests to the redirect target proves the 307 was returned, not followed.
        QCOMPARE(server.count("*", "/api/elsewhere"), 0);
    }

    void keepsConnectionsAliveAndCarriesSixAtOnce()
    {
        ScriptedHttpServer server;
        server.on("POST", "/api/stop", ScriptedResponse::json(QJsonObject {}));
        server.on("POST", "/api/held", ScriptedResponse::json(QJsonObject {}).heldBack());
        server.on("POST", "/api/last", ScriptedResponse::json(QJsonObject {}).withCloseAfterAnswer());
        for (int i = 0; i < 20; ++i) {
            // Twenty requests one after another must all share a single kept-alive connection.
            QCOMPARE(test::await(sendHttpRequest(post(server.url("/api/stop")))).statusCode, 200);
        }
        QCOMPARE(server.connectionsAccepted(), 1);

        // Requests in flight together take a connection each, then stay pooled.
        std::vector<QCoro::Task<HttpResponse>> running;
        for (int i = 0; i < 6; ++i) {
            running.push_back(sendHttpRequest(post(server.url("/api/held"))));
        }
        // Six held at the server at once means six exchanges in flight together, each needing a
        // connection of its own.
        QVERIFY(server.waitForHeld(6));
        QCOMPARE(server.connectionsAccepted(), 6);
        server.releaseHeld();
        for (auto& task : running) {
            QCOMPARE(test::await(std::move(task)).statusCode, 200);
        }
        running.clear();
        for (int i = 0; i < 6; ++i) {
            running.push_back(sendHttpRequest(post(server.url("/api/stop"))));
        }
        for (auto& task : running) {
            QCOMPARE(test::await(std::move(task)).statusCode, 200);
        }
        // The next six reuse the pooled connections, so the server accepts none beyond the first
        // six.
        QCOMPARE(server.connectionsAccepted(), 6);

        // An answer with "Connection: close" ends its connection.
        DirectHttpTransport transport;
        // A transport of its own starts with an empty pool, so its idle count is read from zero.
        test::await(transport.send(post(server.url("/api/stop"))));
        QCOMPARE(transport.pool().idleCount(), 1);
        test::await(transport.send(post(server.url("/api/last"))));
        // The /last answer came on the pooled connection and closed it, so nothing stays idle.
        QCOMPARE(transport.pool().idleCount(), 0);

        // Eight at once: all eight run, six stay idle afterwards.
        running.clear();
        for (int i = 0; i < 8; ++i) {
            running.push_back(transport.send(post(server.url("/api/held"))));
        }
        QVERIFY(server.waitForHeld(8));
        server.releaseHeld();
        for (auto& task : running) {
            QCOMPARE(test::await(std::move(task)).statusCode, 200);
        }
        // All eight ran at the same time, but the pool keeps no more idle connections per origin
        // than its limit.
        QCOMPARE(transport.pool().idleCount(), DirectHttpPool::maxIdlePerOrigin);
    }

    void idleConnectionsCloseAfterTheirTime()
    {
        ScriptedHttpServer server;
        server.on("POST", "/api/x", ScriptedResponse::json(QJsonObject {}));
        // An idle lifetime of 100 ms makes a pooled connection expire quickly.
        DirectHttpTransport transport(nullptr, 100ms);
        test::await(transport.send(post(server.url("/api/x"))));
        test::await(transport.send(post(server.url("/api/x"))));
        // The second send reused the first connection, leaving one idle.
        QCOMPARE(transport.pool().idleCount(), 1);
        // Polls for up to three seconds until the idle connection has expired and been closed.
        QTRY_COMPARE_WITH_TIMEOUT(transport.pool().idleCount(), 0, 3000);
        test::await(transport.send(post(server.url("/api/x"))));
        // The expired connection cannot be reused, so the third send needs a second connection.
        QCOMPARE(server.connectionsAccepted(), 2);
    }

    // A kept-alive connection the server has closed is tried once more on
    // a fresh connection; a fresh connection's failure is final.
    void retriesOnceOnlyAfterAReusedConnectionFailed_data()
    {
        QTest::addColumn<bool>("warm"); // a kept-alive connection to reuse
        QTest::addColumn<bool>("closeIdle"); // the server closes it while idle
        QTest::addColumn<QList<ScriptedResponse>>("answers");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("arrivals");
        const ScriptedResponse ok = ScriptedResponse::json(QJsonObject { { "ok", true } });
        const ScriptedResponse close = ScriptedResponse::closeConnection();
        // Each row: a connection closed while idle is not reused, so the stop arrives once; a
        // reused one that closes is tried once more and answered; a second close is final after
        // two arrivals, the third scripted answer never used; without a warm connection the first
        // close is already final.
        QTest::newRow("closed while idle") << true << true << QList<ScriptedResponse> { ok } << true << 1;
        QTest::newRow("reused closes, fresh answers") << true << false << QList<ScriptedResponse> { close, ok } << true << 2;
        QTest::newRow("reused closes, fresh closes") << true << false << QList<ScriptedResponse> { close, close, ok } << false << 2;
        QTest::newRow("fresh closes") << false << false << QList<ScriptedResponse> { close, ok } << false << 1;
    }

    void retriesOnceOnlyAfterAReusedConnectionFailed()
    {
        QFETCH(bool, warm);
        QFETCH(bool, closeIdle);
        QFETCH(QList<ScriptedResponse>, answers);
        QFETCH(bool, succeeds);
        QFETCH(int, arrivals);
        ScriptedHttpServer server;
        server.on("POST", "/api/warm", ScriptedResponse::json(QJsonObject {}));
        // The stop path answers from the list in order, one entry per arrival.
        server.onSequence("POST", "/api/time-entries/e1/stop", answers);
        HttpClient client(optionsFor(server.origin()));
        if (warm) {
            // Leaves a kept-alive connection in the pool for the stop to reuse.
            test::await(client.post(QStringLiteral("/warm")));
        }
        if (closeIdle) {
            server.closeAllConnections();
        }
        auto stop = client.post(QStringLiteral("/time-entries/e1/stop"));
        if (succeeds) {
            QVERIFY(test::await(std::move(stop)).data.toObject().value("ok").toBool());
        } else {
            const HttpError error = test::awaitFailure<HttpError>(std::move(stop));
            // A connection closed before any answer is kind unknown, with no response attached.
            QCOMPARE(error.kind(), HttpErrorKind::unknown);
            QCOMPARE(error.message(), QStringLiteral("The request failed (Connection closed)."));
            QVERIFY(!error.response());
        }
        const QList<RecordedRequest> seen = server.requests("POST", "/api/time-entries/e1/stop");
        QCOMPARE(seen.size(), arrivals);
        if (arrivals == 2) {
            // The resend carries the same idempotency key as the first attempt and goes out on a
            // different connection.
            QCOMPARE(seen[1].header("X-Idempotency-Key"), seen[0].header("X-Idempotency-Key"));
            QVERIFY(seen[1].connectionId != seen[0].connectionId);
        }
    }

    void failuresWithoutAnAnswer_data()
    {
        QTest::addColumn<ScriptedResponse>("script");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<QString>("message");
        // A cut 200 is a failure, unlike the cut 503 above that keeps its part; a stall after the
        // headers is still a receive timeout, so the deadline also covers the body.
        QTest::newRow("refused") << ScriptedResponse() << true << HttpErrorKind::connectionError
                                 << QStringLiteral("Could not connect to the server (Connection refused).");
        QTest::newRow("no answer") << ScriptedResponse::stall() << false << HttpErrorKind::receiveTimeout
                                   << QStringLiteral("Waiting for the server's answer timed out.");
        QTest::newRow("stall after the header")
            << ScriptedResponse::json(QJsonObject { { "a", 1 } }).withStallAfterHeaders() << false << HttpErrorKind::receiveTimeout
            << QStringLiteral("Waiting for the server's answer timed out.");
        QTest::newRow("success cut short") << ScriptedResponse::text(200, "0123456789").withBodyCutAfter(3) << false
                                           << HttpErrorKind::unknown << QStringLiteral("The request failed (Connection closed).");
    }

    void failuresWithoutAnAnswer()
    {
        QFETCH(ScriptedResponse, script);
        QFETCH(bool, closedPort);
        QFETCH(HttpErrorKind, kind);
        QFETCH(QString, message);
        ScriptedHttpServer server;
        server.on("POST", "/api/x", script);
        // A refused row aims at a local port nothing listens on, so the scripted server is never
        // reached.
        const QString origin = closedPort ? QStringLiteral("http://127.0.0.1:%1").arg(unusedLocalPort()) : server.origin();
        HttpRequest request = post(origin + QStringLiteral("/api/x"));
        // A short timeout keeps the stalling rows fast.
        request.receiveTimeout = 150ms;
        const HttpError error = test::awaitFailure<HttpError>(sendHttpRequest(request));
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.message(), message);
        QVERIFY(!error.response());
    }

    // A peer that takes the connection but reads nothing stops the send
    // phase once the socket buffers are full.
    void sendTimeoutWhenThePeerStopsReading()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        silent.pauseAccepting(); // the system completes connections, nobody reads them
        HttpRequest request = post(QStringLiteral("http://127.0.0.1:%1/api/upload").arg(silent.serverPort()));
        // 24 MB is far more than the socket buffers hold, so writing stops once they are full.
        request.withBody(QByteArray(24 * 1024 * 1024, 'x'), "application/octet-stream");
        request.sendTimeout = 200ms;
        // Zero turns the receive deadline off, as the cancel tests below rely on, so only the send
        // timeout can end this request.
        request.receiveTimeout = 0ms;
        const HttpError error = test::awaitFailure<HttpError>(sendHttpRequest(request));
        QCOMPARE(error.kind(), HttpErrorKind::sendTimeout);
        QCOMPARE(error.message(), QStringLiteral("Sending the request timed out."));
    }

    void cancelledAndAbandonedRequestsEndCleanly()
    {
        ScriptedHttpServer server;
        server.on("POST", "/api/slow", ScriptedResponse::stall());
        server.on("POST", "/api/fast", ScriptedResponse::json(QJsonObject {}));
        // The token goes only on a copy of slow, so the request dropped later carries none.
        auto token = std::make_shared<HttpCancelToken>();
        HttpRequest slow = post(server.url("/api/slow"));
        slow.receiveTimeout = 0ms;
        auto running = sendHttpRequest(HttpRequest(slow).withCancelToken(token));
        // Cancelling only after the server has the request tests cancelling an exchange in flight.
        QVERIFY(server.waitForRequests(1));
        token->cancel();
        const HttpError error = test::awaitFailure<HttpError>(std::move(running));
        QCOMPARE(error.kind(), HttpErrorKind::cancelled);
        QCOMPARE(error.message(), QStringLiteral("The request was cancelled."));

        // A caller that drops its task half way leaves nothing behind that could crash.
        {
            // Leaving the scope destroys the task while its request is still open at the server.
            auto dropped = sendHttpRequest(slow);
            QVERIFY(server.waitForRequests(2));
        }
        // Lets pending events run, so anything left over from the dropped task would act before
        // the next request.
        QTest::qWait(20);
        QCOMPARE(test::await(sendHttpRequest(post(server.url("/api/fast")))).statusCode, 200);
    }

    // At exit the transport goes with its exchanges open: a request in
    // flight then fails as cancelled instead of waiting for ever.
    void aRequestEndsWhenItsTransportGoes()
    {
        ScriptedHttpServer server;
        server.on("POST", "/api/slow", ScriptedResponse::stall());
        // Allocated on the heap so it can be deleted while its request is open.
        auto* transport = new DirectHttpTransport();
        HttpRequest slow = post(server.url("/api/slow"));
        slow.receiveTimeout = 0ms;
        std::optional<HttpError> failure;
        // The coroutine awaits the send and stores its error, so the test can see how the request
        // ended.
        [](QCoro::Task<HttpResponse> sent, std::optional<HttpError>* into) -> QCoro::Task<> {
            try {
                co_await std::move(sent);
            } catch (const HttpError& error) {
                into->emplace(error);
            }
        }(transport->send(slow), &failure);
        QVERIFY(server.waitForRequests(1));
        // Deleting the transport must fail the open exchange and resume the waiting coroutine
        // before delete returns.
        delete transport;
        QVERIFY(failure.has_value()); // at once: no event loop may follow
        QCOMPARE(failure->kind(), HttpErrorKind::cancelled);
        QCOMPARE(failure->message(), QStringLiteral("The client was shut down."));
    }

    void httpsTrustsOnlyTheConfiguredAuthority_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("test authority trusted") << true;
        QTest::newRow("system authorities only") << false;
    }

    void httpsTrustsOnlyTheConfiguredAuthority()
    {
        QFETCH(bool, trusted);
        // The certificates give the server its configuration and the client one that trusts the
        // test authority.
        const TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        ScriptedHttpServer server(certificates.serverConfiguration());
        server.on("POST", "/api/x", ScriptedResponse::json(201, QJsonObject { { "ok", true } }));
        HttpRequest request = post(server.url("/api/x")).withJson(QJsonObject { { "a", 1 } });
        if (trusted) {
            request.tlsConfiguration = certificates.clientConfiguration();
            QCOMPARE(test::await(sendHttpRequest(request)).statusCode, 201);
            QCOMPARE(server.last("POST", "/api/x").body, QByteArray("{\"a\":1}"));
            // A second request over HTTPS reuses the same TLS connection, so the server accepted
            // only one.
            QCOMPARE(test::await(sendHttpRequest(request)).statusCode, 201);
            QCOMPARE(server.connectionsAccepted(), 1);
        } else {
            const HttpError error = test::awaitFailure<HttpError>(sendHttpRequest(request));
            QCOMPARE(error.kind(), HttpErrorKind::badCertificate);
            // The certificate is refused during the handshake, before any request reaches the
            // server.
            QCOMPARE(server.requests().size(), 0);
        }
    }

    void carriesOnlyChangingRequestsWithoutAProxy_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("download");
        QTest::addColumn<int>("proxy"); // QNetworkProxy::ProxyType of the application proxy
        QTest::addColumn<bool>("carried");
        // The direct transport takes only changing methods, never downloads to a file, and nothing
        // an HTTP proxy would apply to; DefaultProxy and NoProxy rows are carried.
        QTest::newRow("post") << QByteArray("POST") << false << int(QNetworkProxy::DefaultProxy) << true;
        QTest::newRow("delete, proxy off") << QByteArray("DELETE") << false << int(QNetworkProxy::NoProxy) << true;
        QTest::newRow("get") << QByteArray("GET") << false << int(QNetworkProxy::DefaultProxy) << false;
        QTest::newRow("post to a file") << QByteArray("POST") << true << int(QNetworkProxy::DefaultProxy) << false;
        QTest::newRow("post through a proxy") << QByteArray("POST") << false << int(QNetworkProxy::HttpProxy) << false;
    }

    void carriesOnlyChangingRequestsWithoutAProxy()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, download);
        QFETCH(int, proxy);
        QFETCH(bool, carried);
        // The application proxy is global, so it is saved and restored before QCOMPARE, which
        // returns on failure and would otherwise leave it set for later tests.
        const QNetworkProxy before = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::ProxyType(proxy), QStringLiteral("127.0.0.1"), 3128));
        // Never contacted; Qt applies no proxy to loopback addresses at all.
        HttpRequest request(method, QStringLiteral("http://192.0.2.10/api/x"));
        if (download) {
            // The path is never written; carries only looks at whether the request downloads to a
            // file.
            request.downloadPath = QStringLiteral("/nonexistent/file");
        }
        const bool result = DirectHttpTransport::carries(request);
        QNetworkProxy::setApplicationProxy(before);
        QCOMPARE(result, carried);
    }

    // Reads stay with the network access manager, which asks for and
    // unpacks compressed answers; our own path asks for none.
    void readsStayWithTheNetworkAccessManager()
    {
        static const char gzipped[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xaa\xca\x2c\x28\x48\x4d\x51\xb2\x2a\x29\x2a\x4d\xad"
                                      "\x05\x00\x84\x28\xbc\x08\x0f\x00\x00\x00";
        ScriptedHttpServer server;
        // The answer is sent gzip-encoded; the client must hand back decoded JSON with "zipped"
        // true.
        server.on("GET", "/api/x",
            ScriptedResponse::text(200, QByteArray(gzipped, sizeof(gzipped) - 1), "application/json")
                .withHeader("Content-Encoding", "gzip"));
        HttpClient client(optionsFor(server.origin()));
        QVERIFY(test::await(client.get(QStringLiteral("/x"))).data.toObject().value("zipped").toBool());
        // A GET goes through the network access manager, which asked for gzip itself.
        QVERIFY(server.last("GET", "/api/x").header("Accept-Encoding").contains("gzip"));
    }
};

// Runs the slots under a QCoreApplication, whose event loop the awaited tasks and sockets need.
QTEST_GUILESS_MAIN(TestDirectHttpTransport)
#include "test_direct_http_transport.moc"
