/*
 * Checks a prepared request, then sends it over the direct transport or a Qt network access
 * manager. A finished Qt reply becomes an HttpResponse or a thrown HttpError. sendHttpRequest
 * rejects bad addresses, already-cancelled tokens and a gone application before choosing the
 * route. sendThroughManager issues the reply, lets a ReplyWatch observe it while it runs, waits
 * for finished, and hands both to answerOf. answerOf reads the watch's flags first, so time-outs,
 * cancellation, write failures and oversize bodies win over whatever status the reply carries.
 */
#include "core/network/http_transport.h"

#include "core/network/direct_http_transport.h"
#include "core/network/http_cancel_token.h"
#include "core/network/http_error.h"
#include "core/network/network_access.h"
#include "core/network/reply_watch.h"
#include "core/network/wire_request.h"
#include "core/util/next_signal.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>

namespace rododav {

namespace {
    // Codes meaning the server could not be reached map to connectionError. Every other code, such
    // as a protocol or content error, becomes unknown.
    HttpErrorKind kindForNetworkError(QNetworkReply::NetworkError code)
    {
        switch (code) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return HttpErrorKind::connectionError;
        case QNetworkReply::OperationCanceledError:
            return HttpErrorKind::cancelled;
        default:
            return HttpErrorKind::unknown;
        }
    }

    bool isSuccess(int status)
    {
        return status >= 200 && status <= 299;
    }

    // Used both when the download sink failed while data arrived and when saving or committing the
    // file fails afterwards.
    HttpError writeFailure(const HttpRequest& request, const QString& reason)
    {
        return HttpError(HttpErrorKind::unknown, request, std::nullopt, QStringLiteral("Could not write the download (%1).").arg(reason));
    }

    // The finished reply as an answer, or the HttpError it ended with.
    HttpResponse answerOf(QNetworkReply& reply, ReplyWatch& watch, HttpRequest request)
    {
        // The order of these checks sets precedence: a watched time-out is reported even if the
        // reply also ended with an error or a status.
        if (watch.timedOut) {
            throw HttpError(*watch.timedOut, request, std::nullopt, httpFailureMessage(*watch.timedOut, {}));
        }
        if (watch.cancelled) {
            throw HttpError(HttpErrorKind::cancelled, request, std::nullopt, httpFailureMessage(HttpErrorKind::cancelled, {}));
        }
        if (watch.sink && watch.sink->failed()) {
            throw writeFailure(request, watch.sink->failure());
        }
        // Only status, reason, headers and URL are copied into the head; the body that exceeded
        // the bound is left out.
        if (watch.tooLarge) {
            HttpResponse head;
            head.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            head.reasonPhrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            for (const auto& [name, value] : reply.rawHeaderPairs()) {
                head.headers.append(name, value);
            }
            head.url = reply.url();
            head.request = request;
            throw answerTooLarge(request, std::move(head));
        }

        const QNetworkReply::NetworkError code = reply.error();
        const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status attribute means no HTTP answer arrived at all. A certificate the watch
        // rejected is reported as badCertificate in place of the network code.
        if (!statusAttribute.isValid()) {
            const HttpErrorKind kind = watch.certificateRejected ? HttpErrorKind::badCertificate : kindForNetworkError(code);
            throw HttpError(kind, request, std::nullopt, httpFailureMessage(kind, reply.errorString()));
        }

        HttpResponse response;
        response.statusCode = statusAttribute.toInt();
        response.reasonPhrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        for (const auto& [name, value] : reply.rawHeaderPairs()) {
            response.headers.append(name, value);
        }
        response.url = reply.url();

        // An OperationCanceledError at this point is reported as unknown, not cancelled, while the
        // message is still built from the mapped kind.
        if (isSuccess(response.statusCode) && code != QNetworkReply::NoError) {
            // The answer broke off after its header: nothing usable arrived.
            const HttpErrorKind kind = kindForNetworkError(code);
            throw HttpError(kind == HttpErrorKind::cancelled ? HttpErrorKind::unknown : kind, request, std::nullopt,
                httpFailureMessage(kind, reply.errorString()));
        }
        // Only a successful download is saved to its file. An error answer to a download takes the
        // watch's errorBody as its body, so its text is still decoded into data.
        if (watch.sink && isSuccess(response.statusCode)) {
            if (!watch.saveArrived() || !watch.sink->commit()) {
                throw writeFailure(request, watch.sink->failure());
            }
            response.downloadedBytes = watch.sink->written();
            response.downloadedSha256 = watch.sink->sha256();
        } else {
            response.rawBody = (watch.sink ? watch.errorBody : watch.body) + reply.readAll();
            // Unset or zero maxAnswerBytes means no bound. The bound is checked on the joined
            // body, including what readAll() still returned after the watch.
            if (request.maxAnswerBytes.value_or(0) > 0 && response.rawBody.size() > *request.maxAnswerBytes) {
                throw answerTooLarge(request, std::move(response));
            }
            response.data = HttpResponse::decodeBody(response.rawBody, response.headers.value("Content-Type"));
        }
        response.request = std::move(request);
        return response;
    }

    // Every request the direct transport does not carry: reads, downloads,
    // and anything that must go through a proxy.
    QCoro::Task<HttpResponse> sendThroughManager(HttpRequest request)
    {
        const EncodedBody body = encodeBody(request);
        const QNetworkRequest networkRequest = buildNetworkRequest(request, body);
        // ownConnections picks a separate manager and separate ConnectionSlots, so the request is
        // not queued behind this process's other requests to the origin.
        QNetworkAccessManager& manager = request.ownConnections ? separateNetworkAccessManager() : sharedNetworkAccessManager();
        const QPointer<QNetworkReply> reply(body.present ? manager.sendCustomRequest(networkRequest, request.method, body.joined())
                                                         : manager.sendCustomRequest(networkRequest, request.method));
        // Ours to delete, unless the application's end deletes it first.
        const auto deleteReply = qScopeGuard([&reply] {
            if (reply) {
                reply->deleteLater();
            }
        });

        // Declared after the reply, so it lets go of the reply's signals first.
        ReplyWatch watch(
            reply.data(), request, body.size(), request.ownConnections ? ConnectionSlots::separate() : ConnectionSlots::shared());
        // A reply can already be finished before the wait starts; then the wait is skipped, since
        // finished would not be emitted again.
        if (!reply->isFinished()) {
            try {
                auto finished = nextSignal(reply.data(), &QNetworkReply::finished);
                co_await std::move(finished);
            } catch (const AwaitAbandoned&) {
                // The reply was deleted unanswered (the application is going).
                throw HttpError(HttpErrorKind::cancelled, request, std::nullopt, QStringLiteral("The client was shut down."));
            }
        }
        // finish() runs before answerOf, which reads the watch's flags and its collected body.
        watch.finish();
        co_return answerOf(*reply, watch, std::move(request));
    }
} // namespace

// These checks run before anything is sent. An address that is not http or https fails as unknown,
// and a token already cancelled fails as cancelled without touching the network.
QCoro::Task<HttpResponse> sendHttpRequest(HttpRequest request)
{
    const QUrl url = request.url();
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        throw HttpError(HttpErrorKind::unknown, request, std::nullopt, QStringLiteral("The request address is not valid."));
    }
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        throw HttpError(HttpErrorKind::cancelled, request, std::nullopt, httpFailureMessage(HttpErrorKind::cancelled, {}));
    }
    if (!QCoreApplication::instance()) {
        // The application has gone (its end resumed the caller): no event
        // loop would ever deliver an answer.
        throw HttpError(HttpErrorKind::cancelled, request, std::nullopt, QStringLiteral("The client was shut down."));
    }

    // DirectHttpTransport decides which requests it carries; every other request goes through
    // sendThroughManager.
    if (DirectHttpTransport::carries(request)) {
        auto direct = DirectHttpTransport::shared().send(std::move(request));
        co_return co_await std::move(direct);
    }
    auto managed = sendThroughManager(std::move(request));
    co_return co_await std::move(managed);
}

} // namespace rododav
