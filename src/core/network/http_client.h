#pragma once

#include "core/network/http_error.h"
#include "core/network/http_headers.h"
#include "core/network/http_interceptor.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rododav {

// Base options of a client; every request starts from them.
struct HttpClientOptions {
    QString baseUrl;
    // Zero means no limit for that phase.
    std::chrono::milliseconds connectTimeout { 0 };
    std::chrono::milliseconds sendTimeout { 0 };
    std::chrono::milliseconds receiveTimeout { 0 };
    // The whole answer within this of the end of the request (downloads aside).
    std::chrono::milliseconds answerTimeout { 0 };
    HttpHeaders headers; // defaults; a request's own headers win
    // Answers larger than this fail (see HttpRequest::maxAnswerBytes); zero: no bound.
    qint64 maxAnswerBytes = defaultMaxAnswerBytes;
    static constexpr qint64 defaultMaxAnswerBytes = 4 * 1024 * 1024;
    // Makes the X-Idempotency-Key of a POST, PUT, PATCH or DELETE that comes
    // without one; empty: newIdempotencyKey.
    std::function<QString()> idempotencyKeys;
    // False: changing requests get no key of their own, so no transport
    // sends them a second time on a fresh connection (the token refresh:
    // with rotating refresh tokens a second one would be refused).
    bool addIdempotencyKeys = true;
    // For requests that set none of their own (see HttpRequest).
    std::optional<QSslConfiguration> tlsConfiguration;
    std::optional<QNetworkRequest::RedirectPolicy> redirectPolicy;
};

// An HTTP client: base options plus a chain of interceptors over the one
// shared network access manager. Every call is a coroutine that gives the
// answer (status 200..299) or throws HttpError. A request that changes
// something (POST, PUT, PATCH, DELETE) and has no X-Idempotency-Key gets one
// per call, kept by every repeat of that call.
//
//   HttpResponse answer = co_await client.fetch(HttpRequest::get("/projects"));
class HttpClient : public QObject {
    Q_OBJECT

public:
    explicit HttpClient(HttpClientOptions options, QObject* parent = nullptr);
    ~HttpClient() override;

    const HttpClientOptions& options() const { return m_options; }
    void addInterceptor(std::unique_ptr<HttpInterceptor> interceptor);

    template <class T> T* findInterceptor() const
    {
        for (const auto& interceptor : m_interceptors) {
            if (auto* found = dynamic_cast<T*>(interceptor.get())) {
                return found;
            }
        }
        return nullptr;
    }

    QCoro::Task<HttpResponse> fetch(HttpRequest request);
    // As fetch, but a successful answer's body is written to `filePath`
    // (atomically, owner-only; progress through request.onReceiveProgress
    // as the bytes are written; the answer carries their length and SHA-256).
    QCoro::Task<HttpResponse> download(HttpRequest request, QString filePath);

    QCoro::Task<HttpResponse> get(QString path);
    QCoro::Task<HttpResponse> post(QString path, QJsonValue body = QJsonValue::Undefined);
    QCoro::Task<HttpResponse> put(QString path, QJsonValue body = QJsonValue::Undefined);
    QCoro::Task<HttpResponse> patch(QString path, QJsonValue body = QJsonValue::Undefined);
    QCoro::Task<HttpResponse> deleteResource(QString path);

    // The request with this client's base URL, default headers and time-outs
    // filled in where the request has none of its own.
    HttpRequest prepared(HttpRequest request) const;

signals:
    // The server answered a request with a success (status 200..299),
    // before the answer's hooks run: it can be reached.
    void answered();

private:
    QCoro::Task<HttpResponse> run(HttpRequest request);

    HttpClientOptions m_options;
    std::function<QString()> m_newKey;
    std::vector<std::unique_ptr<HttpInterceptor>> m_interceptors;
};

} // namespace rododav
