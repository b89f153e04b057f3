// The local organisation server as Qt's own network stack meets it: started
// through test::OrgServer, multipart bodies built by QHttpMultiPart, and the
// failures the control path injects as QNetworkReply sees them.
#include "support/org_server.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include <memory>

using rododav::test::OrgServer;

namespace {

// Outcome of one request: Qt's network error, the HTTP status (0 when no response arrived) and the
// reply body parsed as a JSON object (empty when the body is not one).
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QJsonObject body;
};

class TestOrgServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // One server serves the whole suite, and its own error string becomes the failure message.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        QVERIFY(m_server.port() > 0);
    }

    // Resets the server through its control path before every test, so faults and counts from one
    // test do not carry into the next.
    void init() { QVERIFY(m_server.control("POST", "/reset").value("ok").toBool()); }

    void healthAndSignIn()
    {
        QCOMPARE(send("GET", m_server.origin() + "/health").status, 200);
        const QJsonObject login = m_server.login();
        QVERIFY(!login.value("accessToken").toString().isEmpty());
        // The login response names org_demo as the organisation.
        QCOMPARE(login.value("organization").toObject().value("_id").toString(), QString("org_demo"));
    }

    void expiredTokenAnswersTheCodeTheClientMaps()
    {
        const QString token = m_server.login().value("accessToken").toString();
        QCOMPARE(send("GET", m_server.apiBaseUrl() + "/auth/me", token).status, 200);
        // Expires tokens on the server's side, so the token that just got 200 must now get 401
        // with the code TOKEN_EXPIRED and a non-empty message.
        m_server.control("POST", "/tokens/expire");
        const Answer expired = send("GET", m_server.apiBaseUrl() + "/auth/me", token);
        QCOMPARE(expired.status, 401);
        QCOMPARE(expired.body.value("code").toString(), QString("TOKEN_EXPIRED"));
        QVERIFY(!expired.body.value("message").toString().isEmpty());
    }

    void multipartFromQtKeepsItsFieldsInOrder()
    {
        const QString token = m_server.login().value("accessToken").toString();
        // Owned here until send hands it over to the reply.
        auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
        file.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"screenshot\"; filename=\"shot.jpg\"");
        // The body is 13 bytes long, which is the size the stored record must report.
        file.setBody(QByteArray::fromHex("ffd8ffe000104a46494600ffd9"));
        form->append(file);
        // These fields follow the file part, and the server must record them in this order.
        const QList<QPair<QByteArray, QByteArray>> fields { { "timestamp", "2025-01-06T10:00:00.000" }, { "activityLevel", "42" },
            { "appName", "editor" }, { "isBlurred", "false" }, { "aiPreClassification", "{\"category\":\"work\"}" } };
        for (const auto& [name, value] : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            part.setBody(value);
            form->append(part);
        }
        const Answer answer = send("POST", m_server.apiBaseUrl() + "/screenshots", token, {}, std::move(form));
        QCOMPARE(answer.status, 201);

        // The /state control route shows what the server stored from the upload.
        const QJsonArray stored = m_server.control("GET", "/state").value("screenshots").toArray();
        QCOMPARE(stored.size(), 1);
        const QJsonObject screenshot = stored.first().toObject();
        QCOMPARE(screenshot.value("activityLevel").toInt(), 42);
        QCOMPARE(screenshot.value("size").toInt(), 13);
        // The file part comes first, then the fields in the order they were appended.
        QCOMPARE(screenshot.value("fieldOrder").toArray(),
            QJsonArray({ "screenshot", "timestamp", "activityLevel", "appName", "isBlurred", "aiPreClassification" }));
    }

    void injectedFailuresAsQtSeesThem()
    {
        m_server.control("POST", "/faults", { { "path", "/health" }, { "action", "status" }, { "status", 503 } });
        QCOMPARE(send("GET", m_server.origin() + "/health").status, 503);
        // Qt sends a request once more when a kept-alive connection closes
        // under it, so a single dropped connection can pass unseen.
        m_server.control("POST", "/faults", { { "path", "/health" }, { "action", "drop" }, { "persistent", true } });
        QCOMPARE(send("GET", m_server.origin() + "/health").error, QNetworkReply::RemoteHostClosedError);
        // Clears every fault before the server is taken down, so later answers come only from the
        // down or up state.
        m_server.control("DELETE", "/faults");
        // Qt reports the plain down state as RemoteHostClosedError and the refusing down state as
        // ConnectionRefusedError; each /up restores normal 200 answers.
        m_server.control("POST", "/down");
        QCOMPARE(send("GET", m_server.origin() + "/health").error, QNetworkReply::RemoteHostClosedError);
        m_server.control("POST", "/up");
        QCOMPARE(send("GET", m_server.origin() + "/health").status, 200);
        m_server.control("POST", "/down", { { "refuse", true } });
        QCOMPARE(send("GET", m_server.origin() + "/health").error, QNetworkReply::ConnectionRefusedError);
        m_server.control("POST", "/up");
        QCOMPARE(send("GET", m_server.origin() + "/health").status, 200);
    }

    void idempotentReplayIsCounted()
    {
        const QString token = m_server.login().value("accessToken").toString();
        const Answer started = send("POST", m_server.apiBaseUrl() + "/time-entries/start", token, { { "source", "desktop" } });
        QCOMPARE(started.status, 201);
        const QString url
            = m_server.apiBaseUrl() + "/time-entries/" + started.body.value("data").toObject().value("_id").toString() + "/stop";
        // The same key is sent twice: the replay must return the first body, and the server must
        // count two uses of the key.
        const QByteArray key = "stop_entry_1700000000000";
        const Answer first = send("POST", url, token, {}, nullptr, key);
        const Answer replay = send("POST", url, token, {}, nullptr, key);
        QCOMPARE(first.status, 200);
        QCOMPARE(replay.body, first.body);
        QCOMPARE(m_server.control("GET", "/idempotency/" + key).value("count").toInt(), 2);
    }

private:
    // Builds the request, sends either JSON or a multipart form, and blocks in a local event loop
    // until the reply finishes or 10 seconds pass.
    Answer send(const QByteArray& method, const QString& url, const QString& token = {}, const QJsonObject& body = {},
        std::unique_ptr<QHttpMultiPart> form = nullptr, const QByteArray& idempotencyKey = {})
    {
        QNetworkRequest request { QUrl(url) };
        if (!token.isEmpty()) {
            // The bearer header is added only when a token is given, so calls without a token send
            // no Authorization header.
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        }
        if (!idempotencyKey.isEmpty()) {
            request.setRawHeader("X-Idempotency-Key", idempotencyKey);
        }
        QNetworkReply* reply = nullptr;
        if (form) {
            // Multipart requests always go out as POST, whatever method was passed.
            reply = m_network.post(request, form.get());
            // Ownership moves to the reply, so the form outlives the upload and is freed together
            // with the reply.
            form.release()->setParent(reply);
        } else {
            // The JSON content type is set even when the payload is empty; an empty body object
            // sends an empty payload.
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
            reply = m_network.sendCustomRequest(request, method, payload);
        }
        QEventLoop loop;
        // Bounds the wait at 10 seconds, so a hung server cannot stall the suite; on timeout, the
        // unfinished reply is read as it stands.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Skips the loop if the reply has already finished, because its finished signal would then
        // have fired before the connect.
        if (!reply->isFinished()) {
            loop.exec();
        }
        Answer answer;
        answer.error = reply->error();
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An empty or non-JSON body parses to an empty object.
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        // deleteLater frees the reply, and with it any form it owns, once control returns to an
        // event loop.
        reply->deleteLater();
        return answer;
    }

    OrgServer m_server;
    QNetworkAccessManager m_network;
};

} // namespace

QTEST_GUILESS_MAIN(TestOrgServer)
#include "test_org_server.moc"
