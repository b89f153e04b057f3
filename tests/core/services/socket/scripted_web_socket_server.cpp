/*
 * Runs a plain WebSocket server on a free localhost port, and the test scripts its replies through
 * the onConnection and onText callbacks. Each accepted socket becomes the current one and is
 * counted. Every text frame it sends is appended to the received list before onText runs and
 * textReceived is emitted. sendText and sendBinary only ever speak on the current socket.
 * actAsSocketIoServer installs a minimal pair of callbacks: the Engine.IO open packet on connect,
 * and one answer to each socket.io join.
 */
#include "scripted_web_socket_server.h"

#include <QHostAddress>

namespace rododav::test {

ScriptedWebSocketServer::ScriptedWebSocketServer(QObject* parent)
    : QObject(parent), m_server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
{
    // Port 0 lets the system pick a free port; url() reads back the one chosen.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // A newer connection replaces the current one, so sendText and sendBinary reach the
            // client's latest attempt, for example after a reconnection.
            m_current = socket;
            ++m_connectionCount;
            QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& frame) {
                m_received.append(frame);
                if (onText) {
                    onText(*socket, frame);
                }
                emit textReceived(frame);
            });
            // When the client leaves, the socket is deleted; m_current is a QPointer, so it turns
            // null and the send methods then do nothing.
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            if (onConnection) {
                onConnection(*socket);
            }
            emit connected();
        }
    });
}

QUrl ScriptedWebSocketServer::url() const
{
    // The path a socket.io client dials: Engine.IO version 4 over the websocket transport, on the
    // port chosen at listen time.
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket").arg(m_server.serverPort()));
}

void ScriptedWebSocketServer::sendText(const QString& frame)
{
    if (m_current) {
        m_current->sendTextMessage(frame);
    }
}

void ScriptedWebSocketServer::sendBinary(const QByteArray& frame)
{
    if (m_current) {
        m_current->sendBinaryMessage(frame);
    }
}

QString ScriptedWebSocketServer::openPacket(int pingIntervalMs, int pingTimeoutMs)
{
    return QStringLiteral("0{\"sid\":\"engine-sid\",\"upgrades\":[],\"pingInterval\":%1,\"pingTimeout\":%2,\"maxPayload\":1000000}")
        .arg(pingIntervalMs)
        .arg(pingTimeoutMs);
}

void ScriptedWebSocketServer::actAsSocketIoServer(int pingIntervalMs, int pingTimeoutMs, QString joinAnswer)
{
    // An empty answer is replaced by a socket.io connect packet carrying a session id.
    if (joinAnswer.isEmpty()) {
        joinAnswer = QStringLiteral("40{\"sid\":\"socket-sid\"}");
    }
    onConnection = [=](QWebSocket& socket) { socket.sendTextMessage(openPacket(pingIntervalMs, pingTimeoutMs)); };
    onText = [=](QWebSocket& socket, const QString& frame) {
        // Any frame starting with 40 is a join, which may carry the client's auth object after the
        // prefix; each join gets the answer, while pongs and other frames get nothing.
        if (frame.startsWith(QStringLiteral("40"))) {
            socket.sendTextMessage(joinAnswer);
        }
    };
}

} // namespace rododav::test
