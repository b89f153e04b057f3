#include "core/network/direct_http_transport.h"

#include "core/network/direct_http_exchange.h"
#include "core/network/http_cancel_token.h"
#include "core/network/http_error.h"
#include "core/network/idempotency_key.h"
#include "core/network/multipart_form.h"
#include "core/network/wire_request.h"
#include "core/util/next_signal.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QPointer>

#include <algorithm>

namespace rododav {

namespace {
    HttpErrorKind kindForSocketError(QAbstractSocket::SocketError error)
    {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::TemporaryError:
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
        case QAbstractSocket::SocketAccessError:
        case QAbstractSocket::SocketResourceError:
            return HttpErrorKind::connectionError;
        default:
            return HttpErrorKind::unknown;
        }
    }

    bool isSuccess(int status)
    {
        return status >= 200 && status <= 299;
    }

    HttpError failure(HttpErrorKind kind, const HttpRequest& request, const QString& detail = {})
    {
        return HttpError(kind, request, std::nullopt, httpFailureMessage(kind, detail));
    }

    // The request as the socket takes it: the head with the small pieces that
    // follow it in one piece, each large piece on its own. The socket keeps
    // a large piece as it is (no copy) until the system has taken it.
    QList<QByteArray> wirePieces(const QByteArray& head, const EncodedBody& body)
    {
        QList<QByteArray> wire { head };
        for (const QByteArray& piece : body.pieces) {
            if (piece.size() >= MultipartForm::sharedPieceSize || wire.last().size() >= MultipartForm::sharedPieceSize) {
                wire.append(piece);
            } else {
                wire.last() += piece;
            }
        }
        return wire;
    }

    HttpResponse responseOf(const HttpAnswerParser& answer, HttpRequest request)
    {
        HttpResponse response;
        response.statusCode = answer.statusCode();
        response.reasonPhrase = answer.reasonPhrase();
        response.headers = answer.headers();
        response.url = request.url();
        response.rawBody = answer.body();
        response.data = HttpResponse::decodeBody(response.rawBody, response.headers.value("Content-Type"));
        response.request = std::move(request);
        return response;
    }

    // The exchange's answer, or the HttpError it ended with.
    HttpResponse outcomeOf(const DirectHttpExchange& exchange, const DirectHttpConnection& connection, HttpRequest request)
    {
        if (exchange.timedOut) {
            throw failure(*exchange.timedOut, request);
        }
        if (exchange.cancelled) {
            throw failure(HttpErrorKind::cancelled, request);
        }
        const HttpAnswerParser& answer = connection.answer();
        if (answer.isComplete()) {
            return responseOf(answer, std::move(request));
        }
        if (answer.isTooLarge()) {
            HttpResponse head;
            head.statusCode = answer.statusCode();
            head.reasonPhrase = answer.reasonPhrase();
            head.headers = answer.headers();
            head.url = request.url();
            head.request = request;
            throw answerTooLarge(request, std::move(head));
        }
        if (answer.hasFailed()) {
            throw failure(HttpErrorKind::unknown, request, answer.error());
        }
        if (connection.certificateRejected()) {
            throw failure(HttpErrorKind::badCertificate, request);
        }
        const bool closed = connection.socketError() == QAbstractSocket::RemoteHostClosedError;
        const QString detail = closed ? QStringLiteral("Connection closed") : connection.socketErrorString();
        // An answer of another status that broke off still comes back, with
        // the part of its body that arrived; a success that broke off is
        // unusable. The network access manager's path does the same.
        if (answer.hasHead() && !isSuccess(answer.statusCode())) {
            return responseOf(answer, std::move(request));
        }
        throw failure(kindForSocketError(connection.socketError()), request, detail);
    }
} // namespace

DirectHttpTransport::DirectHttpTransport(QObject* parent, std::chrono::milliseconds idleLimit) : QObject(parent), m_pool(idleLimit, this)
{
}

DirectHttpTransport& DirectHttpTransport::shared()
{
    static QPointer<DirectHttpTransport> transport;
    if (!transport) {
        transport = new DirectHttpTransport(QCoreApplication::instance());
    }
    return *transport;
}

bool DirectHttpTransport::carries(const HttpRequest& request)
{
    static const QByteArray changing[] = { "POST", "PUT", "PATCH", "DELETE" };
    if (!request.downloadPath.isEmpty() || std::find(std::begin(changing), std::end(changing), request.method) == std::end(changing)) {
        return false;
    }
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request.url()));
    if (proxies.isEmpty()) {
        return true;
    }
    QNetworkProxy::ProxyType type = proxies.first().type();
    if (type == QNetworkProxy::DefaultProxy) {
        type = QNetworkProxy::applicationProxy().type();
    }
    return type == QNetworkProxy::NoProxy || type == QNetworkProxy::DefaultProxy;
}

QCoro::Task<HttpResponse> DirectHttpTransport::send(HttpRequest request)
{
    QPointer<DirectHttpTransport> self(this);
    const EncodedBody body = encodeBody(request);
    const QByteArray head = buildRequestHead(request, body);
    if (head.isEmpty()) {
        throw HttpError(HttpErrorKind::unknown, request, std::nullopt, QStringLiteral("The request header is not valid."));
    }
    const QList<QByteArray> wire = wirePieces(head, body);
    const DirectHttpOrigin origin = DirectHttpOrigin::of(request);

    DirectHttpConnectionPtr connection = m_pool.take(origin);
    bool reused = connection != nullptr;
    // Only a key lets the server tell a second copy from a new request.
    const bool mayResend = request.headers.contains(idempotencyKeyHeader);
    while (true) {
        if (request.cancelToken && request.cancelToken->isCancelled()) {
            throw failure(HttpErrorKind::cancelled, request);
        }
        if (!connection) {
            connection.reset(new DirectHttpConnection(origin));
        }
        std::optional<HttpResponse> response;
        {
            // Ends before the connection is let go of.
            DirectHttpExchange exchange(*connection, request, head.size(), body.size());
            exchange.start(wire, reused);
            if (!exchange.isDone()) {
                try {
                    // Watching the transport too: at exit it goes with the
                    // exchange still open.
                    auto done = nextSignal(&exchange, &DirectHttpExchange::done, { this });
                    co_await std::move(done);
                } catch (const AwaitAbandoned&) {
                    // Said below: only the transport can have gone.
                }
            }
            if (!self) {
                throw HttpError(HttpErrorKind::cancelled, request, std::nullopt, QStringLiteral("The client was shut down."));
            }
            const bool brokeBeforeAnswer = !connection->answer().hasStarted() && !exchange.timedOut && !exchange.cancelled;
            if (!reused || !brokeBeforeAnswer || !mayResend) {
                response.emplace(outcomeOf(exchange, *connection, request));
            }
        }
        if (!response) {
            // The peer closed the kept-alive connection before (or while) it
            // took the request: once more on a fresh connection.
            connection.reset();
            reused = false;
            continue;
        }
        if (connection->answer().isComplete()) {
            m_pool.giveBack(std::move(connection));
        }
        co_return std::move(*response);
    }
}

} // namespace rododav
