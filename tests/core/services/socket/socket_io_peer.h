#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace rododav::test {

// The real socket.io server (tests/peer/socketio_test_server.js) in a child
// process on 127.0.0.1, driven line by line over its standard input.
class SocketIoPeer {
public:
    struct Options {
        int pingIntervalMs = 100;
        int pingTimeoutMs = 200;
        QString token = QStringLiteral("test-token");
    };

    explicit SocketIoPeer(Options options);
    SocketIoPeer() : SocketIoPeer(Options {}) { }
    ~SocketIoPeer();
    SocketIoPeer(const SocketIoPeer&) = delete;
    SocketIoPeer& operator=(const SocketIoPeer&) = delete;

    // Empty on success, else why the server did not start.
    QString start();
    quint16 port() const { return m_port; }
    QUrl url() const;

    // Runs one control command ("emit task:assigned {...}", "stats", ...)
    // and gives its JSON answer; throws when it fails or gets no answer.
    QJsonObject command(const QString& line);

private:
    bool readLine(QString& line, int timeoutMs);

    Options m_options;
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_buffer;
    quint16 m_port = 0;
    int m_nextId = 1;
};

} // namespace rododav::test
