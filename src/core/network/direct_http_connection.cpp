#include "core/network/direct_http_connection.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

namespace rododav {

DirectHttpOrigin DirectHttpOrigin::of(const HttpRequest& request)
{
    const QUrl url = request.url();
    DirectHttpOrigin origin;
    origin.scheme = url.scheme().toLower();
    origin.host = url.host();
    const bool https = origin.scheme == QLatin1String("https");
    origin.port = quint16(url.port(https ? 443 : 80));
    if (https) {
        origin.tls = request.tlsConfiguration.value_or(QSslConfiguration::defaultConfiguration());
    }
    return origin;
}

DirectHttpConnection::DirectHttpConnection(DirectHttpOrigin origin, QObject* parent) : QObject(parent), m_origin(std::move(origin))
{
    if (m_origin.tls) {
        auto* socket = new QSslSocket(this);
        QSslConfiguration configuration = *m_origin.tls;
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(configuration);
        connect(socket, &QSslSocket::encrypted, this, &DirectHttpConnection::ready);
        connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>&) {
            // Never ignored: the handshake fails and we report why.
            m_certificateRejected = true;
        });
        m_socket = socket;
    } else {
        m_socket = new QTcpSocket(this);
    }
    m_socket->setProxy(QNetworkProxy::NoProxy); // the transport only comes here when no proxy applies
    connect(m_socket, &QAbstractSocket::connected, this, &DirectHttpConnection::connected);
    connect(m_socket, &QAbstractSocket::readyRead, this, &DirectHttpConnection::readArrived);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, &DirectHttpConnection::written);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &DirectHttpConnection::socketFailed);
    connect(m_socket, &QAbstractSocket::disconnected, this, &DirectHttpConnection::closedByPeer);
}

DirectHttpConnection::~DirectHttpConnection()
{
    abort();
}

void DirectHttpConnection::send(QList<QByteArray> wire, qint64 maxBodyBytes)
{
    HttpAnswerParser::Limits limits;
    limits.bodyBytes = maxBodyBytes;
    m_answer = HttpAnswerParser(limits);
    m_written = 0;
    m_socketError = QAbstractSocket::UnknownSocketError;
    m_socketErrorString.clear();
    if (m_state == State::fresh) {
        m_wire = std::move(wire);
        m_state = State::connecting;
        if (auto* tls = qobject_cast<QSslSocket*>(m_socket)) {
            tls->connectToHostEncrypted(m_origin.host, m_origin.port, m_origin.host);
        } else {
            m_socket->connectToHost(m_origin.host, m_origin.port);
        }
        return;
    }
    m_state = State::exchanging;
    write(wire);
}

void DirectHttpConnection::write(const QList<QByteArray>& wire)
{
    for (const QByteArray& piece : wire) {
        if (m_socket->write(piece) != piece.size()) {
            socketFailed(m_socket->error());
            return;
        }
    }
    // Out now: left to the socket, each piece would wait for a write
    // notification of its own, one pass of the event loop apiece.
    m_socket->flush();
}

bool DirectHttpConnection::isUsable() const
{
    return m_state == State::idle && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0;
}

void DirectHttpConnection::abort()
{
    m_state = State::closed;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void DirectHttpConnection::connected()
{
    // Qt's own HTTP stack leaves Nagle's algorithm on; with it a request
    // waits for the delayed acknowledgement of the one before.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!qobject_cast<QSslSocket*>(m_socket)) {
        ready();
    }
}

void DirectHttpConnection::ready()
{
    if (m_state != State::connecting) {
        return;
    }
    m_state = State::exchanging;
    emit established();
    if (m_state != State::exchanging) {
        return; // aborted by a listener
    }
    write(std::exchange(m_wire, {}));
}

void DirectHttpConnection::readArrived()
{
    if (m_state != State::exchanging) {
        if (m_state == State::idle) {
            // An idle connection has nothing to say; whatever it is, drop it.
            m_state = State::closed;
            emit lost();
        }
        return;
    }
    m_answer.feed(m_socket->readAll());
    if (m_answer.isComplete() || m_answer.hasFailed()) {
        endExchange();
        return;
    }
    emit receiving();
}

void DirectHttpConnection::written(qint64 bytes)
{
    if (m_state != State::exchanging) {
        return;
    }
    m_written += bytes;
    emit sending(m_written);
}

void DirectHttpConnection::socketFailed(QAbstractSocket::SocketError error)
{
    if (m_state == State::idle) {
        m_state = State::closed;
        emit lost();
        return;
    }
    if (m_state != State::connecting && m_state != State::exchanging) {
        return;
    }
    m_socketError = error;
    m_socketErrorString = m_socket->errorString();
    if (m_state == State::exchanging && m_socket->bytesAvailable() > 0) {
        m_answer.feed(m_socket->readAll()); // the last bytes before the close
    }
    m_answer.peerClosed();
    endExchange();
}

void DirectHttpConnection::closedByPeer()
{
    socketFailed(QAbstractSocket::RemoteHostClosedError);
}

void DirectHttpConnection::endExchange()
{
    // An answer that came before the whole request was out leaves the rest
    // of it on the wire: such a connection carries nothing more.
    const bool reusable
        = m_answer.keepsConnection() && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() == 0;
    m_state = reusable ? State::idle : State::closed;
    if (!reusable) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit ended();
}

void DirectHttpConnectionDeleter::operator()(DirectHttpConnection* connection) const
{
    connection->abort();
    connection->deleteLater();
}

} // namespace rododav
