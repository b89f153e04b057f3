#pragma once

#include "core/network/socketio/reconnect_backoff.h"
#include "core/network/socketio/socket_io_packet.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QWebSocket;

namespace rododav {

// A listening Socket.IO client (protocol 5 over Engine.IO protocol 4, WebSocket
// transport only, main namespace): it connects with an authentication payload
// {"token": ...}, answers the server's pings, reports the events the server
// emits and reconnects by itself after a loss, with the reference client's
// back-off. Every reconnection attempt asks the token source again, so a
// renewed access token is used as soon as it is stored.
//
// Signals follow the reference client's events: connected ("connect"),
// disconnected(reason) ("disconnect"), connectError ("connect_error"),
// managerError (the connection manager's "error"), event.
class SocketIoClient : public QObject {
    Q_OBJECT

public:
    // The current access token, or nothing when none is stored.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Options {
        QUrl url; // ws:// or wss:// address of the Engine.IO endpoint, query included
        ReconnectPolicy reconnect;
        bool reconnection = true;
        int connectTimeoutMs = 20000;
        ReconnectBackoff::RandomSource random; // uniform in [0, 1); a system source when empty
    };

    // The Engine.IO address for a server origin ("http://host:port" or
    // "https://..."): ws(s)://host:port/socket.io/?EIO=4&transport=websocket.
    static QUrl endpointFor(const QString& origin);

    SocketIoClient(Options options, TokenSource tokens, QObject* parent = nullptr);
    ~SocketIoClient() override;

    // Starts connecting with `token`; later attempts read the token source.
    void open(QString token);
    // Closes for good: leaves the namespace, closes the WebSocket and stops
    // reconnecting. Emits disconnected("io client disconnect") when connected.
    void close();

    bool isConnected() const { return m_phase == Phase::Connected; }
    bool isReconnecting() const { return m_phase == Phase::WaitingToReconnect; }
    qint64 reconnectAttempts() const { return m_backoff.attempts(); }

signals:
    void connected();
    void disconnected(const QString& reason);
    void connectError(const QString& message);
    void managerError(const QString& message);
    void event(const QString& name, const QJsonValue& payload);
    void reconnectFailed();

private:
    enum class Phase {
        Idle,
        ReadingToken,
        Opening, // WebSocket connecting, or waiting for the Engine.IO open packet
        Joining, // Engine.IO open, CONNECT sent, waiting for the answer
        Connected,
        WaitingToReconnect,
        Closed,
    };

    void startAttempt(std::optional<QString> token);
    QCoro::Task<> readTokenAndAttempt(quint64 attempt);
    void openWebSocket(const QString& token);

    void onTextFrame(const QString& frame);
    void onBinaryFrame(const QByteArray& frame);
    void onEngineOpen(const QString& data);
    void onSocketPacket(const QString& text);
    void onPacketComplete(const SocketIoPacket& packet);
    void onWebSocketError(QAbstractSocket::SocketError error);
    void onWebSocketDisconnected();
    QString attemptFailure() const;
    void onConnectTimeout();
    void onPingTimeout();

    void failAttempt(const QString& message, bool managerLevel);
    void loseConnection(const QString& reason);
    void scheduleReconnect();
    void dropWebSocket();
    void send(const QString& frame);

    Options m_options;
    TokenSource m_tokens;
    ReconnectBackoff m_backoff;
    Phase m_phase = Phase::Idle;
    quint64 m_attempt = 0; // tells a token read that finished too late from the current one
    QString m_token;
    QWebSocket* m_webSocket = nullptr;
    QTimer m_connectTimer;
    QTimer m_pingTimer;
    QTimer m_reconnectTimer;
    int m_heartbeatMs = 0;

    // A binary packet waiting for its attachments.
    std::optional<SocketIoPacket> m_pending;
    QList<QByteArray> m_attachments;
};

} // namespace rododav
