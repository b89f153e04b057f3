/*
 * Drives one Socket.IO connection through a phase machine. open() or the reconnect timer starts an
 * attempt, which either uses the given token or reads one asynchronously. It then opens a
 * WebSocket, answers the Engine.IO open packet with a CONNECT carrying the token, and reaches
 * Connected once the server answers with a sid. Text frames are parsed as Engine.IO packets and
 * their messages as Socket.IO packets; a binary packet waits in m_pending until its attachment
 * frames arrive. Failures go through dropWebSocket and then failAttempt (never joined, back-off
 * keeps growing) or loseConnection (joined session lost, back-off reset), and both hand over to
 * scheduleReconnect. m_attempt is bumped at every attempt start and every close, so a token read
 * that completes afterwards sees a different number and does nothing.
 */
#include "core/network/socketio/socket_io_client.h"

#include "core/network/socketio/engine_io_packet.h"
#include "core/util/fire_and_forget.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <limits>
#include <utility>

namespace rododav {

namespace {
    // Limits a 64-bit interval to the int range QTimer::start takes: a negative value becomes 0,
    // 30000 stays 30000, and 3000000000 becomes 2147483647.
    int clampToInt(qint64 value)
    {
        return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
    }
} // namespace

QUrl SocketIoClient::endpointFor(const QString& origin)
{
    QUrl url(origin);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        url.setScheme(QStringLiteral("wss"));
    } else {
        url.setScheme(QStringLiteral("ws"));
    }
    url.setPath(QStringLiteral("/socket.io/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

SocketIoClient::SocketIoClient(Options options, TokenSource tokens, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_tokens(std::move(tokens)), m_backoff(m_options.reconnect, m_options.random)
{
    // All three timers are single-shot: each is rearmed explicitly by the code that needs it
    // again, such as every ping or every scheduled reconnect.
    for (QTimer* timer : { &m_connectTimer, &m_pingTimer, &m_reconnectTimer }) {
        timer->setSingleShot(true);
        // The protocol names these intervals: a coarse timer fires up to 5 %
        // off and rounds those of 20 s or more to whole seconds.
        timer->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(&m_connectTimer, &QTimer::timeout, this, &SocketIoClient::onConnectTimeout);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, &SocketIoClient::onPingTimeout);
    // Starts an attempt with no token, so the token source is read again, and only while the
    // client is still waiting to reconnect.
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::WaitingToReconnect) {
            startAttempt(std::nullopt);
        }
    });
}

SocketIoClient::~SocketIoClient()
{
    // The WebSocket may signal while it is destroyed; nobody must hear it.
    if (m_webSocket) {
        QObject::disconnect(m_webSocket, nullptr, this, nullptr);
        delete m_webSocket;
    }
}

void SocketIoClient::open(QString token)
{
    // Ignored while an attempt, a wait or a connection is under way; only an idle or closed client
    // starts over, with the back-off count reset.
    if (m_phase != Phase::Idle && m_phase != Phase::Closed) {
        return;
    }
    m_backoff.reset();
    startAttempt(std::move(token));
}

void SocketIoClient::close()
{
    // The DISCONNECT packet goes out only when a namespace was joined. It is queued before
    // dropWebSocket, which flushes a connected socket as it closes it.
    const bool wasConnected = m_phase == Phase::Connected;
    if (wasConnected) {
        SocketIoPacket leave;
        leave.type = SocketIoPacket::Type::Disconnect;
        send(EngineIoPacket { EngineIoPacket::Type::Message, leave.encode() }.encode());
    }
    // The bump makes any token read still running stale, so it cannot reopen a closed client.
    ++m_attempt;
    m_reconnectTimer.stop();
    dropWebSocket();
    m_phase = Phase::Closed;
    if (wasConnected) {
        emit disconnected(QStringLiteral("io client disconnect"));
    }
}

void SocketIoClient::startAttempt(std::optional<QString> token)
{
    // Each attempt takes a new number before either branch, which also makes any earlier token
    // read stale.
    const quint64 attempt = ++m_attempt;
    if (token) {
        openWebSocket(*token);
        return;
    }
    // The phase is set before the coroutine starts, and readTokenAndAttempt requires it to be
    // unchanged after its await.
    m_phase = Phase::ReadingToken;
    fireAndForget(readTokenAndAttempt(attempt), QStringLiteral("SocketService"));
}

QCoro::Task<> SocketIoClient::readTokenAndAttempt(quint64 attempt)
{
    // The client can be deleted while the token source is awaited; the QPointer shows that after
    // the co_await.
    QPointer<SocketIoClient> self(this);
    std::optional<QString> token;
    QString failure;
    if (m_tokens) {
        try {
            auto read = m_tokens();
            token = co_await std::move(read);
        } catch (...) {
            failure = describeException(std::current_exception());
        }
    } else {
        token = m_token;
    }
    // The read is stale if the client is gone, a close or newer attempt bumped m_attempt, or the
    // phase moved on; it then ends without side effects.
    if (!self || m_attempt != attempt || m_phase != Phase::ReadingToken) {
        co_return;
    }
    if (!failure.isEmpty()) {
        // Token-read failures are manager-level, like transport failures, so both connectError and
        // managerError fire.
        failAttempt(QStringLiteral("could not read the access token: ") + failure, true);
    } else if (!token || token->isEmpty()) {
        failAttempt(QStringLiteral("no access token"), true);
    } else {
        openWebSocket(*token);
    }
}

void SocketIoClient::openWebSocket(const QString& token)
{
    m_token = token;
    m_phase = Phase::Opening;
    // Parented to this client, with m_webSocket as the only pointer to it; dropWebSocket detaches
    // it and schedules its deletion.
    m_webSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QObject::connect(m_webSocket, &QWebSocket::textMessageReceived, this, &SocketIoClient::onTextFrame);
    QObject::connect(m_webSocket, &QWebSocket::binaryMessageReceived, this, &SocketIoClient::onBinaryFrame);
    QObject::connect(m_webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &SocketIoClient::onWebSocketError);
    QObject::connect(m_webSocket, &QWebSocket::disconnected, this, &SocketIoClient::onWebSocketDisconnected);
    // The connect timer spans both the WebSocket opening and the namespace join. It stops only on
    // a valid CONNECT answer or in dropWebSocket. A negative option becomes 0, so the timeout
    // fires on the next event loop turn.
    m_connectTimer.start(std::max(0, m_options.connectTimeoutMs));
    m_webSocket->open(m_options.url);
}

void SocketIoClient::onTextFrame(const QString& frame)
{
    // Frames that do not parse, or that make no sense at this point, are
    // dropped: a misbehaving server must not take the client down.
    const auto packet = EngineIoPacket::parse(frame);
    if (!packet) {
        return;
    }
    // Pings and messages count only after the Engine.IO open packet was accepted; in Opening they
    // are dropped.
    const bool engineOpen = m_phase == Phase::Joining || m_phase == Phase::Connected;
    switch (packet->type) {
    case EngineIoPacket::Type::Open:
        if (m_phase == Phase::Opening) {
            onEngineOpen(packet->data);
        }
        break;
    case EngineIoPacket::Type::Ping:
        if (engineOpen) {
            send(EngineIoPacket { EngineIoPacket::Type::Pong, packet->data }.encode());
            // Each ping rearms the heartbeat with pingInterval plus pingTimeout; no ping within
            // that span counts as a lost connection.
            m_pingTimer.start(m_heartbeatMs);
        }
        break;
    case EngineIoPacket::Type::Message:
        if (engineOpen) {
            onSocketPacket(packet->data);
        }
        break;
    case EngineIoPacket::Type::Close:
        // A close after joining is a lost connection (back-off reset); during opening or joining
        // it fails the attempt (back-off keeps growing).
        if (m_phase == Phase::Connected) {
            loseConnection(QStringLiteral("transport close"));
        } else if (m_phase == Phase::Opening || m_phase == Phase::Joining) {
            failAttempt(QStringLiteral("transport close"), true);
        }
        break;
    case EngineIoPacket::Type::Pong:
    case EngineIoPacket::Type::Upgrade:
    case EngineIoPacket::Type::Noop:
        break;
    }
}

void SocketIoClient::onEngineOpen(const QString& data)
{
    const auto handshake = EngineIoHandshake::parse(data);
    if (!handshake) {
        return; // the connection time-out ends the attempt
    }
    // Summed in 64 bits and then clamped: 25000 + 20000 gives 45000 ms, while huge server values
    // stop at INT_MAX instead of overflowing.
    m_heartbeatMs = clampToInt(qint64(handshake->pingIntervalMs) + handshake->pingTimeoutMs);
    m_pingTimer.start(m_heartbeatMs);
    m_phase = Phase::Joining;

    SocketIoPacket join;
    join.type = SocketIoPacket::Type::Connect;
    join.data = QJsonObject { { QStringLiteral("token"), m_token } };
    // The token serves only this CONNECT packet and is not kept after it.
    m_token.clear();
    send(EngineIoPacket { EngineIoPacket::Type::Message, join.encode() }.encode());
}

void SocketIoClient::onSocketPacket(const QString& text)
{
    if (m_pending) {
        // A text packet while attachments were still due: the server broke the
        // binary packet off. Drop it and read on, so the stream stays in step.
        m_pending.reset();
        m_attachments.clear();
    }
    const auto packet = SocketIoPacket::decode(text);
    // Packets for any other namespace are ignored; this client joins only the main one.
    if (!packet || packet->nsp != QLatin1String("/")) {
        return;
    }
    const bool binary = packet->type == SocketIoPacket::Type::BinaryEvent || packet->type == SocketIoPacket::Type::BinaryAck;
    // A binary packet announcing zero attachments is already complete and is handled at once.
    if (binary && packet->attachments > 0) {
        m_pending = packet;
        return;
    }
    onPacketComplete(*packet);
}

void SocketIoClient::onBinaryFrame(const QByteArray& frame)
{
    // Binary frames that no packet is waiting for are dropped.
    if (!m_pending) {
        return;
    }
    m_attachments.append(frame);
    // A packet announcing 2 attachments completes on the second binary frame; the first frame is
    // only stored.
    if (m_attachments.size() < m_pending->attachments) {
        return;
    }
    SocketIoPacket packet = *m_pending;
    packet.data = SocketIoPacket::withAttachments(packet.data, m_attachments);
    m_pending.reset();
    m_attachments.clear();
    onPacketComplete(packet);
}

void SocketIoClient::onPacketComplete(const SocketIoPacket& packet)
{
    switch (packet.type) {
    case SocketIoPacket::Type::Connect:
        if (m_phase != Phase::Joining) {
            return;
        }
        // The answer must carry a string sid; any other shape fails the attempt without a manager
        // error.
        if (!packet.data.toObject().value(QLatin1String("sid")).isString()) {
            failAttempt(QStringLiteral("invalid CONNECT answer"), false);
            return;
        }
        m_connectTimer.stop();
        m_phase = Phase::Connected;
        // Only a joined namespace counts as success: a refused token keeps backing off.
        m_backoff.reset();
        emit connected();
        return;
    case SocketIoPacket::Type::ConnectError: {
        if (m_phase != Phase::Joining) {
            return;
        }
        // decode admits either {"message": ...} or a bare string here, so both forms are read.
        QString message
            = packet.data.isObject() ? packet.data.toObject().value(QLatin1String("message")).toString() : packet.data.toString();
        if (message.isEmpty()) {
            message = QStringLiteral("connection refused");
        }
        failAttempt(message, false);
        return;
    }
    case SocketIoPacket::Type::Event:
    case SocketIoPacket::Type::BinaryEvent: {
        if (m_phase != Phase::Connected) {
            return;
        }
        const QJsonArray arguments = packet.data.toArray();
        // decode guarantees that element 0 is a string; a missing second argument is passed as
        // Undefined rather than null.
        emit event(arguments.at(0).toString(), arguments.size() > 1 ? arguments.at(1) : QJsonValue(QJsonValue::Undefined));
        return;
    }
    case SocketIoPacket::Type::Disconnect:
        if (m_phase != Phase::Joining && m_phase != Phase::Connected) {
            return;
        }
        // The server sent us away: like the reference client, do not come back on our own.
        ++m_attempt;
        dropWebSocket();
        m_phase = Phase::Closed;
        emit disconnected(QStringLiteral("io server disconnect"));
        return;
    case SocketIoPacket::Type::Ack:
    case SocketIoPacket::Type::BinaryAck:
        return; // this client never asks for acknowledgements
    }
}

void SocketIoClient::onWebSocketError(QAbstractSocket::SocketError error)
{
    // An error during opening or joining fails the attempt; once connected, only a remote close is
    // reported as "transport close", and any other error as "transport error".
    if (m_phase == Phase::Opening || m_phase == Phase::Joining) {
        failAttempt(attemptFailure(), true);
    } else if (m_phase == Phase::Connected) {
        loseConnection(
            error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("transport close") : QStringLiteral("transport error"));
    }
}

void SocketIoClient::onWebSocketDisconnected()
{
    // QWebSocket may report a refused connection as a disconnect alone.
    if (m_phase == Phase::Opening || m_phase == Phase::Joining) {
        failAttempt(attemptFailure(), true);
    } else if (m_phase == Phase::Connected) {
        loseConnection(QStringLiteral("transport close"));
    }
}

QString SocketIoClient::attemptFailure() const
{
    // The socket's own message is used only when it recorded a real error; a bare disconnect
    // leaves UnknownSocketError and gets the generic text.
    if (m_webSocket && m_webSocket->error() != QAbstractSocket::UnknownSocketError && !m_webSocket->errorString().isEmpty()) {
        return QStringLiteral("websocket error: ") + m_webSocket->errorString();
    }
    return QStringLiteral("websocket error: connection closed");
}

void SocketIoClient::onConnectTimeout()
{
    if (m_phase == Phase::Opening || m_phase == Phase::Joining) {
        failAttempt(QStringLiteral("timeout"), true);
    }
}

void SocketIoClient::onPingTimeout()
{
    if (m_phase == Phase::Connected) {
        loseConnection(QStringLiteral("ping timeout"));
    } else if (m_phase == Phase::Joining) {
        failAttempt(QStringLiteral("ping timeout"), true);
    }
}

void SocketIoClient::failAttempt(const QString& message, bool managerLevel)
{
    // The socket is detached first, so none of its signals can re-enter while the signals below
    // are emitted.
    dropWebSocket();
    m_phase = Phase::WaitingToReconnect;
    scheduleReconnect();
    // scheduleReconnect leaves the phase Closed when reconnection is off or the attempts ran out;
    // with reconnection on, Closed can only mean the attempts ran out.
    const bool gaveUp = m_phase == Phase::Closed && m_options.reconnection;
    // A slot of connectError may delete the client; the QPointer stops further emits into a
    // destroyed object.
    QPointer<SocketIoClient> self(this);
    emit connectError(message);
    if (self && managerLevel) {
        emit managerError(message);
    }
    if (self && gaveUp) {
        emit reconnectFailed();
    }
}

void SocketIoClient::loseConnection(const QString& reason)
{
    dropWebSocket();
    // A lost connection restarts the back-off, so the first reconnect delay is again computed from
    // attempt zero.
    m_backoff.reset();
    m_phase = Phase::WaitingToReconnect;
    scheduleReconnect();
    emit disconnected(reason);
}

void SocketIoClient::scheduleReconnect()
{
    // attempts() counts the delays already handed out: with maxAttempts 3, three failures get
    // delays and the fourth closes the client.
    if (!m_options.reconnection || m_backoff.attempts() >= m_options.reconnect.maxAttempts) {
        m_backoff.reset();
        m_phase = Phase::Closed;
        return;
    }
    // The delay is clamped to the int range that QTimer takes.
    m_reconnectTimer.start(clampToInt(m_backoff.nextDelayMs()));
}

void SocketIoClient::dropWebSocket()
{
    // Timers, partial binary state and the token belong to the dropped connection and are cleared
    // with it, so none of them outlives it.
    m_connectTimer.stop();
    m_pingTimer.stop();
    m_pending.reset();
    m_attachments.clear();
    m_token.clear();
    if (!m_webSocket) {
        return;
    }
    // The member is cleared before closing, so any call re-entered from close or abort sees no
    // socket.
    QWebSocket* webSocket = std::exchange(m_webSocket, nullptr);
    QObject::disconnect(webSocket, nullptr, this, nullptr);
    // A connected socket is closed and flushed so a queued DISCONNECT still goes out; any other
    // state is aborted.
    if (webSocket->state() == QAbstractSocket::ConnectedState) {
        webSocket->close();
        webSocket->flush();
    } else {
        webSocket->abort();
    }
    // deleteLater rather than delete, because this can run inside one of the socket's own signal
    // emissions.
    webSocket->deleteLater();
}

void SocketIoClient::send(const QString& frame)
{
    // Frames are dropped silently when no socket is open.
    if (m_webSocket) {
        m_webSocket->sendTextMessage(frame);
    }
}

} // namespace rododav
