#include "core/network/http_transport.h"

#include "core/network/http_cancel_token.h"
#include "core/network/http_error.h"
#include "core/network/network_access.h"
#include "core/network/request_phase_tracker.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace rododav {

namespace {
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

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

    QString messageForKind(HttpErrorKind kind, const QString& detail)
    {
        switch (kind) {
        case HttpErrorKind::connectTimeout:
            return QStringLiteral("Connecting to the server timed out.");
        case HttpErrorKind::sendTimeout:
            return QStringLiteral("Sending the request timed out.");
        case HttpErrorKind::receiveTimeout:
            return QStringLiteral("Waiting for the server's answer timed out.");
        case HttpErrorKind::badCertificate:
            return QStringLiteral("The server's certificate was rejected.");
        case HttpErrorKind::cancelled:
            return QStringLiteral("The request was cancelled.");
        case HttpErrorKind::connectionError:
            return QStringLiteral("Could not connect to the server (%1).").arg(detail);
        case HttpErrorKind::badResponse:
        case HttpErrorKind::unknown:
            break;
        }
        return QStringLiteral("The request failed (%1).").arg(detail);
    }

    bool isSuccess(int status)
    {
        return status >= 200 && status <= 299;
    }
} // namespace

QCoro::Task<HttpResponse> sendHttpRequest(HttpRequest request, QString downloadPath)
{
    const QUrl url = request.url();
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        throw HttpError(HttpErrorKind::unknown, request, std::nullopt, QStringLiteral("The request address is not valid."));
    }
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        throw HttpError(HttpErrorKind::cancelled, request, std::nullopt, messageForKind(HttpErrorKind::cancelled, {}));
    }

    QByteArray body;
    QByteArray contentType = request.headers.value("Content-Type");
    switch (request.bodyKind()) {
    case HttpRequest::BodyKind::none:
        break;
    case HttpRequest::BodyKind::bytes:
        body = request.bodyBytes();
        if (!request.bodyContentType().isEmpty()) {
            contentType = request.bodyContentType();
        }
        break;
    case HttpRequest::BodyKind::multipart:
        body = request.multipart().encode(&contentType);
        break;
    }

    QNetworkRequest networkRequest(url);
    for (const auto& [name, value] : request.headers.fields()) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) != 0) {
            networkRequest.setRawHeader(name, value);
        }
    }
    if (!contentType.isEmpty()) {
        networkRequest.setRawHeader("Content-Type", contentType);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkAccessManager& manager = sharedNetworkAccessManager();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(request.bodyKind() == HttpRequest::BodyKind::none
            ? manager.sendCustomRequest(networkRequest, request.method)
            : manager.sendCustomRequest(networkRequest, request.method, body));

    // Everything below lives in this frame; `context` disconnects the
    // reply's signals from it when the frame goes.
    QObject context;
    QElapsedTimer clock;
    clock.start();
    RequestPhaseTracker tracker(
        { request.connectTimeout.value_or(std::chrono::milliseconds { 0 }), request.sendTimeout.value_or(std::chrono::milliseconds { 0 }),
            request.receiveTimeout.value_or(std::chrono::milliseconds { 0 }) },
        body.size());
    QTimer timer;
    timer.setSingleShot(true);
    std::optional<HttpErrorKind> timedOut;
    bool cancelled = false;
    bool certificateRejected = false;
    QString writeFailure;
    std::unique_ptr<QSaveFile> file;
    QByteArray errorBody;

    QNetworkReply* watched = reply.get();
    // Aborting from inside a timer or token signal would resume this frame
    // (and destroy the timer) in the middle of that signal: queue it instead.
    auto abortSoon = [watched] { QMetaObject::invokeMethod(watched, &QNetworkReply::abort, Qt::QueuedConnection); };
    auto rearm = [&] {
        const std::optional<qint64> due = tracker.deadline();
        if (!due) {
            timer.stop();
            return;
        }
        timer.start(static_cast<int>(std::clamp<qint64>(*due - clock.elapsed(), 0, std::numeric_limits<int>::max())));
    };
    QObject::connect(&timer, &QTimer::timeout, &context, [&] {
        if (!tracker.expired(clock.elapsed())) {
            rearm();
            return;
        }
        timedOut = tracker.timeoutKind();
        abortSoon();
    });
    if (request.cancelToken) {
        QObject::connect(request.cancelToken.get(), &HttpCancelToken::cancelled, &context, [&] {
            cancelled = true;
            abortSoon();
        });
    }
    QObject::connect(watched, &QNetworkReply::socketStartedConnecting, &context, [&] {
        tracker.socketStartedConnecting(clock.elapsed());
        rearm();
    });
    QObject::connect(watched, &QNetworkReply::encrypted, &context, [&] {
        tracker.encrypted(clock.elapsed());
        rearm();
    });
    QObject::connect(watched, &QNetworkReply::uploadProgress, &context, [&](qint64 sent, qint64 total) {
        tracker.uploadProgress(clock.elapsed(), sent, total);
        rearm();
        if (request.onSendProgress && sent > 0) {
            request.onSendProgress(sent, total);
        }
    });
    QObject::connect(watched, &QNetworkReply::requestSent, &context, [&] {
        tracker.requestSent(clock.elapsed());
        rearm();
    });
    QObject::connect(watched, &QNetworkReply::metaDataChanged, &context, [&] {
        tracker.responseProgress(clock.elapsed());
        rearm();
    });
    QObject::connect(watched, &QNetworkReply::downloadProgress, &context, [&](qint64 received, qint64 total) {
        tracker.responseProgress(clock.elapsed());
        rearm();
        if (request.onReceiveProgress && received > 0) {
            request.onReceiveProgress(received, total);
        }
    });
    QObject::connect(watched, &QNetworkReply::sslErrors, &context, [&](const QList<QSslError>&) {
        // Never ignored: the handshake fails and we report why.
        certificateRejected = true;
    });
    QObject::connect(watched, &QNetworkReply::readyRead, &context, [&] {
        tracker.responseProgress(clock.elapsed());
        rearm();
        if (downloadPath.isEmpty()) {
            return; // read whole at the end
        }
        const int status = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isSuccess(status)) {
            errorBody += watched->readAll();
            return;
        }
        if (!file) {
            file = std::make_unique<QSaveFile>(downloadPath);
            if (!file->open(QIODevice::WriteOnly)) {
                writeFailure = file->errorString();
                abortSoon();
                return;
            }
        }
        if (writeFailure.isEmpty() && file->write(watched->readAll()) < 0) {
            writeFailure = file->errorString();
            abortSoon();
        }
    });

    tracker.start(clock.elapsed());
    rearm();
    if (!watched->isFinished()) {
        co_await qCoro(watched, &QNetworkReply::finished);
    }
    tracker.finished();
    timer.stop();

    const QNetworkReply::NetworkError code = watched->error();
    auto discardDownload = [&] {
        if (file) {
            file->cancelWriting();
        }
    };
    if (timedOut) {
        discardDownload();
        throw HttpError(*timedOut, request, std::nullopt, messageForKind(*timedOut, {}));
    }
    if (cancelled) {
        discardDownload();
        throw HttpError(HttpErrorKind::cancelled, request, std::nullopt, messageForKind(HttpErrorKind::cancelled, {}));
    }
    if (!writeFailure.isEmpty()) {
        discardDownload();
        throw HttpError(
            HttpErrorKind::unknown, request, std::nullopt, QStringLiteral("Could not write the download (%1).").arg(writeFailure));
    }

    const QVariant statusAttribute = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        discardDownload();
        const HttpErrorKind kind = certificateRejected ? HttpErrorKind::badCertificate : kindForNetworkError(code);
        throw HttpError(kind, request, std::nullopt, messageForKind(kind, watched->errorString()));
    }

    HttpResponse response;
    response.statusCode = statusAttribute.toInt();
    response.reasonPhrase = watched->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto& [name, value] : watched->rawHeaderPairs()) {
        response.headers.append(name, value);
    }
    response.url = watched->url();

    if (isSuccess(response.statusCode) && code != QNetworkReply::NoError) {
        // The answer broke off after its header: nothing usable arrived.
        discardDownload();
        const HttpErrorKind kind = kindForNetworkError(code);
        throw HttpError(kind == HttpErrorKind::cancelled ? HttpErrorKind::unknown : kind, request, std::nullopt,
            messageForKind(kind, watched->errorString()));
    }
    if (!downloadPath.isEmpty() && isSuccess(response.statusCode)) {
        if (!file) {
            file = std::make_unique<QSaveFile>(downloadPath);
            if (!file->open(QIODevice::WriteOnly)) {
                throw HttpError(HttpErrorKind::unknown, request, std::nullopt,
                    QStringLiteral("Could not write the download (%1).").arg(file->errorString()));
            }
        }
        if (file->write(watched->readAll()) < 0 || !file->commit()) {
            const QString reason = file->errorString();
            file->cancelWriting();
            throw HttpError(
                HttpErrorKind::unknown, request, std::nullopt, QStringLiteral("Could not write the download (%1).").arg(reason));
        }
    } else {
        response.rawBody = errorBody + watched->readAll();
        response.data = HttpResponse::decodeBody(response.rawBody, response.headers.value("Content-Type"));
    }
    response.request = std::move(request);
    co_return response;
}

} // namespace rododav
