/*
 * Serves scripted HTTP/1.1 answers on a localhost port for tests and records every request it
 * reads. Bytes from each socket collect in its Connection's buffer. process() cuts complete
 * requests off the front, records them, emits requestReceived, picks the newest matching route and
 * hands its ScriptedResponse to respond(), which holds, stalls, closes, delays or passes it to
 * write(). A connection answers one request at a time: busy stays set until write() finishes a
 * normal response, and buffered requests are then processed on the next event-loop turn. Held
 * responses wait in m_held until releaseHeld().
 */
#include "support/scripted_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace rododav::test {

namespace {
    // Wrapping the text in brackets lets a bare scalar such as 42 or "x" parse too. Empty text
    // gives [] and text such as 1,2 gives two elements; both come back Undefined, as does any
    // parse error.
    QJsonValue parseJson(const QByteArray& text)
    {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
        if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
            return QJsonValue(QJsonValue::Undefined);
        }
        return document.array().at(0);
    }

    // The phrase after the code in the status line; any code not listed gets "Status".
    QByteArray reasonPhrase(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 418:
            return "I'm a teapot";
        case 423:
            return "Locked";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
        }
    }

    // The value of one parameter of a header such as Content-Disposition.
    QByteArray headerParameter(const QByteArray& header, const QByteArray& parameter)
    {
        // In `form-data; name="f"; filename="a.txt"` asking for name gives f. The key left of '='
        // must equal the parameter, so filename does not match name, and pieces without '=' such
        // as form-data are skipped; an absent parameter gives empty.
        for (QByteArray piece : header.split(';')) {
            piece = piece.trimmed();
            const qsizetype equals = piece.indexOf('=');
            if (equals < 0 || piece.left(equals).trimmed().compare(parameter, Qt::CaseInsensitive) != 0) {
                continue;
            }
            QByteArray value = piece.mid(equals + 1).trimmed();
            // Only a value quoted at both ends loses its quotes.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
        return {};
    }

    bool pathMatches(const QString& pattern, const QString& path)
    {
        if (pattern.endsWith(QLatin1Char('*'))) {
            return path.startsWith(pattern.chopped(1));
        }
        return pattern == path;
    }

    bool methodMatches(const QByteArray& pattern, const QByteArray& method)
    {
        return pattern == "*" || pattern.compare(method, Qt::CaseInsensitive) == 0;
    }

    // Parses one complete request from the front of `buffer`, removing it.
    // Returns false while the request is incomplete.
    bool takeRequest(QByteArray& buffer, RecordedRequest& request)
    {
        // The buffer is left untouched on every false return, so the same bytes are parsed again
        // when more arrive.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return false;
        }
        // Lines are split on LF alone and then trimmed, which also drops each CR.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        HttpHeaders headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                headers.append(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            }
        }
        qsizetype consumed = headerEnd + 4;
        QByteArray body;
        if (headers.value("Transfer-Encoding").toLower().contains("chunked")) {
            qsizetype at = consumed;
            while (true) {
                const qsizetype lineEnd = buffer.indexOf("\r\n", at);
                if (lineEnd < 0) {
                    return false;
                }
                bool ok = false;
                // This reads the hex size before any ';' extension, so "1a;x=y" gives 26.
                const qsizetype size = buffer.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok) {
                    return false;
                }
                // The whole chunk and its trailing CRLF must be in the buffer before any of it is
                // taken.
                if (buffer.size() < lineEnd + 2 + size + 2) {
                    return false;
                }
                if (size == 0) {
                    // After the last chunk "0" comes a bare CRLF, so the request is taken to end
                    // four bytes after the size line.
                    consumed = lineEnd + 4;
                    break;
                }
                body += buffer.mid(lineEnd + 2, size);
                at = lineEnd + 2 + size + 2;
            }
        } else {
            // Without Content-Length the body is empty, as for a GET.
            const qsizetype length = headers.value("Content-Length", "0").toLongLong();
            if (buffer.size() < consumed + length) {
                return false;
            }
            body = buffer.mid(consumed, length);
            consumed += length;
        }
        buffer.remove(0, consumed);

        request.method = requestLine.value(0);
        request.target = QString::fromUtf8(requestLine.value(1));
        const qsizetype question = request.target.indexOf(QLatin1Char('?'));
        request.path = question < 0 ? request.target : request.target.left(question);
        // For "/a/b?x=1" the path is "/a/b" and the query holds x=1; without '?' the query is
        // empty.
        request.query = QUrlQuery(question < 0 ? QString() : request.target.mid(question + 1));
        request.headers = headers;
        request.body = body;
        return true;
    }
} // namespace

QJsonValue RecordedPart::json() const
{
    return parseJson(data);
}

QJsonValue RecordedRequest::json() const
{
    return parseJson(body);
}

QList<RecordedPart> RecordedRequest::multipart() const
{
    QList<RecordedPart> parts;
    const QByteArray type = header("Content-Type");
    if (!type.toLower().startsWith("multipart/")) {
        return parts;
    }
    const QByteArray delimiter = "--" + headerParameter(type, "boundary");
    // With boundary B the body reads "--B\r\n<part>\r\n--B\r\n<part>\r\n--B--", and `at` walks
    // from one delimiter to the next.
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--") {
            break; // closing delimiter
        }
        // The two bytes after the delimiter are taken as its CRLF.
        at += 2; // CRLF after the delimiter
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (next < 0) {
            break;
        }
        const QByteArray raw = body.mid(at, next - at);
        const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
        RecordedPart part;
        const QByteArray headerBlock = headerEnd < 0 ? QByteArray() : raw.left(headerEnd);
        // A part without a blank line has no headers, and all of it is data.
        part.data = headerEnd < 0 ? raw : raw.mid(headerEnd + 4);
        for (const QByteArray& line : headerBlock.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                part.headers.append(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            }
        }
        const QByteArray disposition = part.headers.value("Content-Disposition");
        part.name = QString::fromUtf8(headerParameter(disposition, "name"));
        part.fileName = QString::fromUtf8(headerParameter(disposition, "filename"));
        part.contentType = part.headers.value("Content-Type");
        parts.append(part);
        // This points back at the next delimiter, past the CRLF before it.
        at = next + 2;
    }
    return parts;
}

std::optional<RecordedPart> RecordedRequest::part(const QString& name) const
{
    for (const RecordedPart& part : multipart()) {
        if (part.name == name) {
            return part;
        }
    }
    return std::nullopt;
}

ScriptedResponse ScriptedResponse::json(int status, const QJsonValue& body)
{
    ScriptedResponse response;
    response.status = status;
    // QJsonDocument holds only an array or an object, so a scalar is serialised inside a
    // one-element array and the brackets are cut: 42 is sent as 42 and "x" as "x".
    const QJsonDocument document = body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject());
    if (body.isArray() || body.isObject()) {
        response.body = document.toJson(QJsonDocument::Compact);
    } else {
        const QByteArray wrapped = QJsonDocument(QJsonArray { body }).toJson(QJsonDocument::Compact);
        response.body = wrapped.mid(1, wrapped.size() - 2);
    }
    response.headers.set("Content-Type", "application/json; charset=utf-8");
    return response;
}

ScriptedResponse ScriptedResponse::envelope(const QJsonValue& data, int status)
{
    // The body becomes {"data": <data>}.
    return json(status, QJsonObject { { QStringLiteral("data"), data } });
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    ScriptedResponse response;
    response.status = status;
    response.body = body;
    response.headers.set("Content-Type", contentType);
    return response;
}

ScriptedResponse ScriptedResponse::empty(int status)
{
    ScriptedResponse response;
    response.status = status;
    return response;
}

ScriptedResponse ScriptedResponse::redirect(const QString& location, int status)
{
    ScriptedResponse response;
    response.status = status;
    response.headers.set("Location", location.toUtf8());
    return response;
}

ScriptedResponse ScriptedResponse::stall()
{
    ScriptedResponse response;
    // No bytes are ever written, and the connection stays busy.
    response.behaviour = Behaviour::stall;
    return response;
}

ScriptedResponse ScriptedResponse::closeConnection()
{
    ScriptedResponse response;
    // The socket is closed instead of answering.
    response.behaviour = Behaviour::closeConnection;
    return response;
}

ScriptedResponse& ScriptedResponse::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.set(name, value);
    return *this;
}

ScriptedResponse& ScriptedResponse::withDelay(std::chrono::milliseconds value)
{
    delay = value;
    return *this;
}

ScriptedResponse& ScriptedResponse::withStallAfterHeaders()
{
    behaviour = Behaviour::stallAfterHeaders;
    return *this;
}

// Such a response waits in the server's held list until releaseHeld().
ScriptedResponse& ScriptedResponse::heldBack()
{
    held = true;
    return *this;
}

// The body is cut after `bytes` and the socket is closed, unlike withBodyStalledAfter, which
// leaves it open.
ScriptedResponse& ScriptedResponse::withBodyCutAfter(qsizetype bytes)
{
    bodyLimit = bytes;
    stallAtLimit = false;
    return *this;
}

ScriptedResponse& ScriptedResponse::withBodyStalledAfter(qsizetype bytes)
{
    bodyLimit = bytes;
    stallAtLimit = true;
    return *this;
}

ScriptedResponse& ScriptedResponse::withoutContentLength()
{
    sendContentLength = false;
    return *this;
}

ScriptedResponse& ScriptedResponse::withChunks(qsizetype size)
{
    chunkSize = size;
    return *this;
}

ScriptedResponse& ScriptedResponse::withCloseAfterAnswer()
{
    closeAfterAnswer = true;
    return *this;
}

// One accepted socket and its unparsed bytes. The id lets process() tell whether the connection is
// still listed after a call that may erase it.
struct ScriptedHttpServer::Connection {
    int id = 0;
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false; // a response is still to be written
    bool closeAfterResponse = false;
};

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which port() reads back.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("scripted HTTP server could not listen: " + m_server->errorString().toStdString());
    }
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
}

ScriptedHttpServer::ScriptedHttpServer(const QSslConfiguration& tls, QObject* parent) : QObject(parent), m_tls(true)
{
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    m_server = server;
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("scripted HTTPS server could not listen: " + m_server->errorString().toStdString());
    }
    // A TLS connection is pending only once its handshake is done.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ScriptedHttpServer::accept);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    closeAllConnections();
}

quint16 ScriptedHttpServer::port() const
{
    // While new connections are refused the server is closed, so the port it had is remembered in
    // m_port.
    return m_server->isListening() ? m_server->serverPort() : m_port;
}

void ScriptedHttpServer::refuseNewConnections(bool refuse)
{
    if (refuse && m_server->isListening()) {
        m_port = m_server->serverPort();
        m_server->close();
    } else if (!refuse && !m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, m_port)) {
        throw std::runtime_error("scripted HTTP server could not listen again: " + m_server->errorString().toStdString());
    }
}

QString ScriptedHttpServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

ScriptedHttpServer& ScriptedHttpServer::on(const QByteArray& method, const QString& path, Handler handler)
{
    // Routes are prepended so the newest one wins: on("GET", "/a*", x) then on("GET", "/a/b", y)
    // answers /a/b with y, and a later catch-all shadows both.
    m_routes.prepend({ method, path, std::move(handler) });
    return *this;
}

ScriptedHttpServer& ScriptedHttpServer::on(const QByteArray& method, const QString& path, ScriptedResponse response)
{
    return on(method, path, [response](const RecordedRequest&) { return response; });
}

ScriptedHttpServer& ScriptedHttpServer::onSequence(const QByteArray& method, const QString& path, QList<ScriptedResponse> responses)
{
    if (responses.isEmpty()) {
        throw std::logic_error("onSequence needs at least one response");
    }
    // The counter is shared by every copy of the handler. Once the list runs out the last response
    // repeats, so [a, b] answers a, b, b, b.
    auto next = std::make_shared<qsizetype>(0);
    return on(method, path, [responses, next](const RecordedRequest&) {
        const ScriptedResponse& response = responses.at(std::min(*next, responses.size() - 1));
        ++*next;
        return response;
    });
}

void ScriptedHttpServer::clearRoutes()
{
    m_routes.clear();
}

QList<RecordedRequest> ScriptedHttpServer::requests(const QByteArray& method, const QString& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (methodMatches(method, request.method) && pathMatches(path, request.path)) {
            matching.append(request);
        }
    }
    return matching;
}

int ScriptedHttpServer::count(const QByteArray& method, const QString& path) const
{
    return int(requests(method, path).size());
}

RecordedRequest ScriptedHttpServer::last(const QByteArray& method, const QString& path) const
{
    const QList<RecordedRequest> matching = requests(method, path);
    if (matching.isEmpty()) {
        // qFatal aborts the test process.
        qFatal("ScriptedHttpServer: no %s %s request was received", method.constData(), qPrintable(path));
    }
    return matching.last();
}

bool ScriptedHttpServer::waitForRequests(int total, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (m_requests.size() < total && !deadline.hasExpired()) {
        // Each turn waits at most 20 ms for events, so the deadline is checked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return m_requests.size() >= total;
}

bool ScriptedHttpServer::waitForHeld(int total, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (m_held.size() < total && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return m_held.size() >= total;
}

void ScriptedHttpServer::releaseHeld(int count)
{
    // A negative count releases all of them, and the oldest held responses go first.
    const qsizetype taken = count < 0 ? m_held.size() : std::min<qsizetype>(count, m_held.size());
    const QList<Held> held = m_held.mid(0, taken);
    // The entries are taken out before answering; entries whose socket was deleted are dropped
    // unanswered.
    m_held.remove(0, taken);
    for (const Held& entry : held) {
        if (entry.socket) {
            ScriptedResponse response = entry.response;
            // The flag is cleared so respond() writes the response instead of holding it again;
            // its delay and behaviour still apply.
            response.held = false;
            respond(entry.socket, response);
        }
    }
}

void ScriptedHttpServer::closeAllConnections()
{
    m_held.clear();
    for (const auto& connection : m_connections) {
        if (connection->socket) {
            // The socket is disconnected from this first, so the disconnected handler does not
            // erase from m_connections while it is iterated.
            connection->socket->disconnect(this);
            connection->socket->abort();
            connection->socket->deleteLater();
        }
    }
    m_connections.clear();
}

void ScriptedHttpServer::accept()
{
    // Every pending socket is taken in one call, since one signal may stand for several
    // connections.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->id = m_nextConnectionId++;
        connection->socket = socket;
        // The Connection stays at this address while m_connections owns it through its unique_ptr,
        // so the lambda keeps a plain pointer.
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] {
            raw->buffer += raw->socket->readAll();
            process(*raw);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            // This forgets the connection, but its requests stay in m_requests.
            std::erase_if(m_connections, [socket](const auto& c) { return c->socket == socket; });
        });
    }
}

void ScriptedHttpServer::process(Connection& connection)
{
    // Answering can close the socket at once (its disconnected signal then
    // forgets the connection), and so can a test reacting to requestReceived.
    const int id = connection.id;
    auto forgotten
        = [this, id] { return std::none_of(m_connections.begin(), m_connections.end(), [id](const auto& c) { return c->id == id; }); };
    // Pipelined requests are taken one by one, and the loop stops while a response is pending;
    // write() resumes it.
    while (!connection.busy && connection.socket) {
        RecordedRequest request;
        if (!takeRequest(connection.buffer, request)) {
            return;
        }
        request.connectionId = connection.id;
        // This is decided per request: a request with Connection: close makes its response close
        // the socket.
        connection.closeAfterResponse = request.header("Connection").toLower() == "close";
        m_requests.append(request);
        emit requestReceived();
        // `connection` may be destroyed by now, so it is looked up again by id rather than
        // touched.
        if (forgotten()) {
            return;
        }
        const ScriptedResponse response = route(request);
        // busy is set before respond(), which clears it only when a complete response was written
        // and the socket stays open.
        connection.busy = true;
        QTcpSocket* socket = connection.socket;
        respond(socket, response);
        if (forgotten()) {
            return;
        }
    }
}

void ScriptedHttpServer::respond(QTcpSocket* socket, const ScriptedResponse& response)
{
    if (response.held) {
        m_held.append({ socket, response });
        return;
    }
    switch (response.behaviour) {
    case ScriptedResponse::Behaviour::stall:
        return; // the connection stays busy for good
    case ScriptedResponse::Behaviour::closeConnection:
        socket->disconnectFromHost();
        return;
    default:
        break;
    }
    if (response.held) {
        m_held.append({ socket, response });
        return;
    }
    // A delay is replayed by a timer with a zero-delay copy, so the second pass writes; the guard
    // drops it when the socket was deleted in the meantime.
    if (response.delay.count() > 0) {
        ScriptedResponse undelayed = response;
        undelayed.delay = std::chrono::milliseconds { 0 };
        QTimer::singleShot(response.delay, this, [this, guard = QPointer<QTcpSocket>(socket), undelayed] {
            if (guard) {
                respond(guard, undelayed);
            }
        });
        return;
    }
    write(socket, response);
}

void ScriptedHttpServer::write(QTcpSocket* socket, const ScriptedResponse& response)
{
    // This stays null when no listed connection has this socket. The response is then still
    // written, but without the per-request close and the follow-up processing.
    Connection* connection = nullptr;
    for (const auto& candidate : m_connections) {
        if (candidate->socket == socket) {
            connection = candidate.get();
        }
    }
    // For example "HTTP/1.1 404 Not Found\r\n", followed by the scripted headers in their order.
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers.fields()) {
        bytes += name + ": " + value + "\r\n";
    }
    QByteArray body = response.body;
    if (response.chunkSize > 0) {
        bytes += "Transfer-Encoding: chunked\r\n";
        body.clear();
        // The body "hello world" in chunks of 5 becomes "5\r\nhello\r\n5\r\n
        // worl\r\n1\r\nd\r\n0\r\n\r\n".
        for (qsizetype at = 0; at < response.body.size(); at += response.chunkSize) {
            const QByteArray chunk = response.body.mid(at, response.chunkSize);
            body += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        body += "0\r\n\r\n";
    } else if (response.sendContentLength) {
        bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    // Without Content-Length and without chunks, only closing the socket marks the end of the
    // body, so such a response always closes.
    const bool close = (connection && connection->closeAfterResponse) || response.closeAfterAnswer
        || (!response.sendContentLength && response.chunkSize <= 0);
    bytes += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    bytes += "\r\n";
    if (response.behaviour == ScriptedResponse::Behaviour::stallAfterHeaders) {
        socket->write(bytes);
        return; // the connection stays busy for good
    }
    // This writes the headers and only the first *bodyLimit bytes of the unencoded body. busy
    // stays set, so later requests on this connection go unanswered.
    if (response.bodyLimit) {
        socket->write(bytes + response.body.left(*response.bodyLimit));
        socket->flush();
        if (!response.stallAtLimit) {
            socket->disconnectFromHost();
        }
        return; // the connection stays busy for good
    }
    socket->write(bytes + body);
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    if (connection) {
        connection->busy = false;
        // Requests that arrived while this one was answered.
        QTimer::singleShot(0, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            for (const auto& candidate : m_connections) {
                if (guard && candidate->socket == guard) {
                    process(*candidate);
                    return;
                }
            }
        });
    }
}

ScriptedResponse ScriptedHttpServer::route(const RecordedRequest& request) const
{
    // The first match in m_routes is the newest route registered; with no match, a JSON 404 names
    // the method and path.
    for (const Route& route : m_routes) {
        if (methodMatches(route.method, request.method) && pathMatches(route.path, request.path)) {
            return route.handler(request);
        }
    }
    return ScriptedResponse::json(404,
        QJsonObject {
            { QStringLiteral("message"), QStringLiteral("No route for %1 %2").arg(QString::fromUtf8(request.method), request.path) } });
}

quint16 unusedLocalPort()
{
    // This reads the port the system picked and then closes, so the port was free at that moment
    // and nothing listens on it afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace rododav::test
