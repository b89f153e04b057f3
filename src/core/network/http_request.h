#pragma once

#include "core/network/http_headers.h"
#include "core/network/multipart_form.h"
#include "core/util/ordered_json.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class HttpCancelToken;

// One request as it travels through a client and its interceptors. Built by
// callers with the static constructors and the with... setters:
//   HttpRequest::post("/time-entries/start").withJson(body).withHeader("X-Idempotency-Key", key)
class HttpRequest {
public:
    using Progress = std::function<void(qint64 done, qint64 total)>; // total -1 when unknown
    enum class BodyKind { none, bytes, multipart };

    HttpRequest() = default;
    HttpRequest(QByteArray method, QString path);

    static HttpRequest get(const QString& path) { return HttpRequest("GET", path); }
    static HttpRequest post(const QString& path) { return HttpRequest("POST", path); }
    static HttpRequest put(const QString& path) { return HttpRequest("PUT", path); }
    static HttpRequest patch(const QString& path) { return HttpRequest("PATCH", path); }
    static HttpRequest deleteResource(const QString& path) { return HttpRequest("DELETE", path); }

    // Relative paths are joined to the base URL; an absolute "http(s)://" path is used as it is.
    QByteArray method;
    QString path;
    QString baseUrl; // empty: the client's
    QList<QPair<QString, QString>> query; // percent-encoded when the URL is built
    HttpHeaders headers;
    // Per-request time-outs; unset means the client's. Zero means none.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // The whole answer within this of the end of the request, however
    // steadily it arrives; not for downloads, which stream to their file.
    std::optional<std::chrono::milliseconds> answerTimeout;
    // Travels with the request inside the client and is never sent (e.g. the retry marker).
    QVariantMap extra;
    // Set by HttpClient::download: where a successful body is written. It
    // travels with the request, so a repeat (after a token refresh) writes
    // the file too. Never sent.
    QString downloadPath;
    // The largest answer body held in memory; a larger one fails the request
    // before it is held whole (a download streams to its file instead).
    // Unset: the client's. Zero: no bound.
    std::optional<qint64> maxAnswerBytes;
    std::shared_ptr<HttpCancelToken> cancelToken;
    // Unset: the system's CA store and same-origin redirects only (a bearer
    // token must never leave the origin). Clients without credentials may
    // choose Qt's default policy, which still refuses https -> http.
    std::optional<QSslConfiguration> tlsConfiguration;
    std::optional<QNetworkRequest::RedirectPolicy> redirectPolicy;
    // Over connections of its own, never queued behind this process's other
    // requests to the origin: for a request whose failure must say something
    // about the server, not about our own queue (the health probe). Never sent.
    bool ownConnections = false;
    Progress onSendProgress;
    Progress onReceiveProgress;

    HttpRequest& withJson(const QJsonValue& value);
    HttpRequest& withJson(const OrderedJsonObject& object);
    HttpRequest& withBody(const QByteArray& bytes, const QByteArray& contentType);
    HttpRequest& withMultipart(MultipartForm form);
    HttpRequest& withHeader(const QByteArray& name, const QString& value);
    HttpRequest& withQuery(const QString& key, const QString& value);
    HttpRequest& withBaseUrl(const QString& url);
    HttpRequest& withConnectTimeout(std::chrono::milliseconds timeout);
    HttpRequest& withSendTimeout(std::chrono::milliseconds timeout);
    HttpRequest& withReceiveTimeout(std::chrono::milliseconds timeout);
    HttpRequest& withAnswerTimeout(std::chrono::milliseconds timeout);
    HttpRequest& withCancelToken(std::shared_ptr<HttpCancelToken> token);

    BodyKind bodyKind() const { return m_bodyKind; }
    const QByteArray& bodyBytes() const { return m_bodyBytes; } // for BodyKind::bytes
    const QByteArray& bodyContentType() const { return m_bodyContentType; } // for BodyKind::bytes
    const MultipartForm& multipart() const { return m_multipart; }

    // The address the request goes to: base URL + path + query.
    QUrl url() const;

private:
    BodyKind m_bodyKind = BodyKind::none;
    QByteArray m_bodyBytes;
    QByteArray m_bodyContentType;
    MultipartForm m_multipart;
};

} // namespace rododav
