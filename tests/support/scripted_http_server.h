#pragma once

#include "core/network/http_headers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace rododav::test {

// One part of a multipart/form-data body, as the server received it.
struct RecordedPart {
    QString name;
    QString fileName; // empty for a plain field
    QByteArray contentType;
    HttpHeaders headers;
    QByteArray data;

    QString text() const { return QString::fromUtf8(data); }
    QJsonValue json() const;
};

// One request as it arrived on the wire.
struct RecordedRequest {
    int connectionId = 0; // the same id for requests that shared a connection
    QByteArray method;
    QString target; // as sent: path plus query, still percent-encoded
    QString path; // the target without its query, still percent-encoded
    QUrlQuery query;
    HttpHeaders headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const { return headers.contains(name); }
    QByteArray header(const QByteArray& name) const { return headers.value(name); }
    QString queryValue(const QString& key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
    QJsonValue json() const; // the body parsed as JSON (undefined when it is not JSON)
    QJsonObject jsonObject() const { return json().toObject(); }
    // The parts of a multipart/form-data body (empty for other bodies).
    QList<RecordedPart> multipart() const;
    std::optional<RecordedPart> part(const QString& name) const;
};

// What the server does with one request. Build with the static helpers and
// adjust with the with... setters:
//   ScriptedResponse::json(401, QJsonObject{{"message", "expired"}}).withDelay(50ms)
struct ScriptedResponse {
    enum class Behaviour {
        answer,
        stall, // read the request, never answer
        closeConnection, // close the connection without an answer
        stallAfterHeaders, // send the status and headers, then nothing
    };

    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    Behaviour behaviour = Behaviour::answer;
    std::chrono::milliseconds delay { 0 };
    bool held = false; // kept back until releaseHeld()
    // Only the first `bodyLimit` bytes of the body go out (the header still
    // announces all of it); then the connection closes or, with
    // `stallAtLimit`, stays silent.
    std::optional<qsizetype> bodyLimit;
    bool stallAtLimit = false;
    bool sendContentLength = true; // false: the body ends when the connection closes
    qsizetype chunkSize = 0; // > 0: the body goes out in chunks of this size (Transfer-Encoding: chunked)
    bool closeAfterAnswer = false; // "Connection: close", then the connection closes

    static ScriptedResponse json(int status, const QJsonValue& body);
    static ScriptedResponse json(const QJsonValue& body) { return json(200, body); }
    // The envelope the API wraps answers in: {"data": ...}.
    static ScriptedResponse envelope(const QJsonValue& data, int status = 200);
    static ScriptedResponse text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain; charset=utf-8");
    static ScriptedResponse empty(int status = 204);
    static ScriptedResponse redirect(const QString& location, int status = 302);
    static ScriptedResponse stall();
    static ScriptedResponse closeConnection();

    ScriptedResponse& withHeader(const QByteArray& name, const QByteArray& value);
    ScriptedResponse& withDelay(std::chrono::milliseconds value);
    ScriptedResponse& withStallAfterHeaders();
    ScriptedResponse& heldBack();
    ScriptedResponse& withBodyCutAfter(qsizetype bytes); // then the connection closes
    ScriptedResponse& withBodyStalledAfter(qsizetype bytes); // then nothing more
    ScriptedResponse& withoutContentLength();
    ScriptedResponse& withChunks(qsizetype size);
    ScriptedResponse& withCloseAfterAnswer();
};

// An in-process HTTP/1.1 server on 127.0.0.1 with a free port, scripted per
// path. Keep-alive connections are kept open and reused like a real server.
//
//   ScriptedHttpServer server;
//   server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray{}));
//   server.on("POST", "/api/auth/refresh", [](const RecordedRequest& r) { ... return ScriptedResponse::json(...); });
//   ... run the client against server.url("/api") ...
//   QCOMPARE(server.count("POST", "/api/auth/refresh"), 1);
//   QCOMPARE(server.last("GET", "/api/projects").header("X-Device-Id"), "device-1");
//
// Paths match exactly without the query; a path ending in "*" matches by
// prefix; method "*" matches any method. The newest matching route wins.
// Unrouted requests get 404 {"message": "No route for METHOD PATH"}.
class ScriptedHttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr); // listens at once; throws when it cannot
    // Speaks HTTPS with `tls` (certificate and key); origin() is https://.
    explicit ScriptedHttpServer(const QSslConfiguration& tls, QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:<port>" (https:// with TLS)
    QString url(const QString& path) const { return origin() + path; }

    ScriptedHttpServer& on(const QByteArray& method, const QString& path, Handler handler);
    ScriptedHttpServer& on(const QByteArray& method, const QString& path, ScriptedResponse response);
    // Successive requests get successive responses; the last one repeats.
    ScriptedHttpServer& onSequence(const QByteArray& method, const QString& path, QList<ScriptedResponse> responses);
    void clearRoutes();

    // The request log, oldest first.
    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const;
    // The newest matching request; fails the test loudly when there is none.
    RecordedRequest last(const QByteArray& method, const QString& path) const;
    void clearLog() { m_requests.clear(); }

    // Spins the event loop until `total` requests have arrived (true) or the time is up.
    bool waitForRequests(int total, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool waitForHeld(int total, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    int heldCount() const { return int(m_held.size()); }
    // Answers the oldest `count` held-back requests (all when negative), oldest first.
    void releaseHeld(int count = -1);
    int connectionsAccepted() const { return m_nextConnectionId - 1; }
    void closeAllConnections();
    // Stops listening (new connections are refused, as by a server that is
    // not running) while the open ones go on; false listens again on the same port.
    void refuseNewConnections(bool refuse);

signals:
    void requestReceived();

private:
    struct Connection;
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    struct Held {
        QPointer<QTcpSocket> socket;
        ScriptedResponse response;
    };

    void accept();
    void process(Connection& connection);
    void respond(QTcpSocket* socket, const ScriptedResponse& response);
    void write(QTcpSocket* socket, const ScriptedResponse& response);
    ScriptedResponse route(const RecordedRequest& request) const;

    QTcpServer* m_server = nullptr;

    quint16 m_port = 0; // kept while not listening
    bool m_tls = false;
    QList<Route> m_routes;
    QList<RecordedRequest> m_requests;
    QList<Held> m_held;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_nextConnectionId = 1;
};

// A local port that nothing listens on (connecting to it is refused).
quint16 unusedLocalPort();

} // namespace rododav::test
