#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

namespace rododav::test {

// A WebSocket server on 127.0.0.1 that says exactly what a test tells it to,
// for what the real socket.io server cannot be made to do (stay silent, never
// ping, send broken frames). It records every text frame it receives.
class ScriptedWebSocketServer : public QObject {
    Q_OBJECT

public:
    explicit ScriptedWebSocketServer(QObject* parent = nullptr);

    QUrl url() const;
    int connectionCount() const { return m_connectionCount; }
    QWebSocket* current() const { return m_current; }
    const QStringList& received() const { return m_received; }

    // Called with each new connection (e.g. to send the open packet).
    std::function<void(QWebSocket&)> onConnection;
    // Called with each text frame received (e.g. to answer the join).
    std::function<void(QWebSocket&, const QString&)> onText;

    void sendText(const QString& frame);
    void sendBinary(const QByteArray& frame);

    // The Engine.IO open packet with the given heartbeat.
    static QString openPacket(int pingIntervalMs, int pingTimeoutMs);
    // A server that opens, answers the join with the given text (an answer
    // of "40{"sid":...}" by default) and otherwise stays silent.
    void actAsSocketIoServer(int pingIntervalMs, int pingTimeoutMs, QString joinAnswer = QString());

signals:
    void connected();
    void textReceived(const QString& frame);

private:
    QWebSocketServer m_server;
    QPointer<QWebSocket> m_current;
    QStringList m_received;
    int m_connectionCount = 0;
};

} // namespace rododav::test
