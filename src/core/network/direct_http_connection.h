#pragma once

#include "core/network/http_answer_parser.h"
#include "core/network/http_request.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <optional>

namespace rododav {

// Where a connection goes: scheme, host, port and, for https, the TLS
// configuration it was opened with. Connections are shared only between
// requests to the same origin.
struct DirectHttpOrigin {
    QString scheme;
    QString host;
    quint16 port = 0;
    std::optional<QSslConfiguration> tls;

    // The request's origin; https uses its tlsConfiguration, else the default.
    static DirectHttpOrigin of(const HttpRequest& request);
    bool operator==(const DirectHttpOrigin& other) const = default;
};

// One socket of our own to one origin, carrying one request at a time. The
// request goes out in a single write on a socket without Nagle's delay
// (TCP_NODELAY); its answer is parsed as it arrives. https peers are
// verified against the configuration's authorities and the host name, and a
// certificate error is never ignored.
class DirectHttpConnection : public QObject {
    Q_OBJECT

public:
    explicit DirectHttpConnection(DirectHttpOrigin origin, QObject* parent = nullptr);
    ~DirectHttpConnection() override;

    const DirectHttpOrigin& origin() const { return m_origin; }

    // Sends the whole request (connecting first when the connection is
    // fresh) and reads its answer; ended() follows once.
    // `maxBodyBytes` bounds the answer's body (0: none).
    void send(QList<QByteArray> wire, qint64 maxBodyBytes = 0);
    // Idle, still connected, and the peer has sent nothing since the last answer.
    bool isUsable() const;
    // Closes the socket without any further signal.
    void abort();

    const HttpAnswerParser& answer() const { return m_answer; }
    QAbstractSocket::SocketError socketError() const { return m_socketError; }
    QString socketErrorString() const { return m_socketErrorString; }
    bool certificateRejected() const { return m_certificateRejected; }

signals:
    void established(); // connected and, for https, encrypted
    void sending(qint64 written); // bytes of the request handed to the system so far
    void receiving(); // bytes of the answer arrived
    void ended(); // the answer is complete, or the connection failed or closed first
    void lost(); // closed, failed or spoke while idle

private:
    enum class State { fresh, connecting, exchanging, idle, closed };

    void connected();
    void ready();
    void readArrived();
    void written(qint64 bytes);
    void socketFailed(QAbstractSocket::SocketError error);
    void closedByPeer();
    void endExchange();
    void write(const QList<QByteArray>& wire);

    DirectHttpOrigin m_origin;
    QAbstractSocket* m_socket = nullptr;
    State m_state = State::fresh;
    QList<QByteArray> m_wire; // held until the connection is ready
    qint64 m_written = 0;
    HttpAnswerParser m_answer;
    QAbstractSocket::SocketError m_socketError = QAbstractSocket::UnknownSocketError;
    QString m_socketErrorString;
    bool m_certificateRejected = false;
};

// Deletes a connection later, so a socket signal that is still being
// delivered never finds it gone.
struct DirectHttpConnectionDeleter {
    void operator()(DirectHttpConnection* connection) const;
};
using DirectHttpConnectionPtr = std::unique_ptr<DirectHttpConnection, DirectHttpConnectionDeleter>;

} // namespace rododav
