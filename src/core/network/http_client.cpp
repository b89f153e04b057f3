/*
 * Runs each request through the client's defaults, an idempotency key where due, and three passes
 * over the interceptors in the order they were added: request hooks, then the transport, then
 * response hooks for a success or error hooks for a failure. Each hook passes its value on,
 * resolves with an answer, or rejects with an error, which ends the pass. A non-2xx answer is
 * turned into a badResponse error before any hook sees it. The client may be destroyed while a
 * hook or the transport is awaited, so a QPointer is checked after every await, and a cancelled
 * error is thrown once it is gone.
 */
#include "core/network/http_client.h"

#include "core/network/http_transport.h"
#include "core/network/idempotency_key.h"

#include <QPointer>

namespace rododav {

namespace {
    HttpError clientGone(const HttpRequest& request)
    {
        return HttpError(HttpErrorKind::cancelled, request, std::nullopt, QStringLiteral("The client was shut down."));
    }

    HttpRequest withOptionalJson(HttpRequest request, const QJsonValue& body)
    {
        // An undefined body (the default argument) adds no body, while an explicit JSON null is
        // still passed to withJson.
        if (!body.isUndefined()) {
            request.withJson(body);
        }
        return request;
    }
} // namespace

// An empty idempotencyKeys function falls back to newIdempotencyKey.
HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_newKey(m_options.idempotencyKeys ? m_options.idempotencyKeys : newIdempotencyKey)
{
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::unique_ptr<HttpInterceptor> interceptor)
{
    m_interceptors.push_back(std::move(interceptor));
}

HttpRequest HttpClient::prepared(HttpRequest request) const
{
    if (request.baseUrl.isEmpty()) {
        request.baseUrl = m_options.baseUrl;
    }
    request.headers = m_options.headers.mergedWith(request.headers);
    // Each option below comes from the client only when the request leaves it unset.
    if (!request.connectTimeout) {
        request.connectTimeout = m_options.connectTimeout;
    }
    if (!request.sendTimeout) {
        request.sendTimeout = m_options.sendTimeout;
    }
    if (!request.receiveTimeout) {
        request.receiveTimeout = m_options.receiveTimeout;
    }
    if (!request.answerTimeout) {
        request.answerTimeout = m_options.answerTimeout;
    }
    if (!request.tlsConfiguration) {
        request.tlsConfiguration = m_options.tlsConfiguration;
    }
    if (!request.redirectPolicy) {
        request.redirectPolicy = m_options.redirectPolicy;
    }
    if (!request.maxAnswerBytes) {
        request.maxAnswerBytes = m_options.maxAnswerBytes;
    }
    return request;
}

QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request)
{
    return run(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::download(HttpRequest request, QString filePath)
{
    request.downloadPath = std::move(filePath);
    return run(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::get(QString path)
{
    return fetch(HttpRequest::get(path));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, QJsonValue body)
{
    return fetch(withOptionalJson(HttpRequest::post(path), body));
}

QCoro::Task<HttpResponse> HttpClient::put(QString path, QJsonValue body)
{
    return fetch(withOptionalJson(HttpRequest::put(path), body));
}

QCoro::Task<HttpResponse> HttpClient::patch(QString path, QJsonValue body)
{
    return fetch(withOptionalJson(HttpRequest::patch(path), body));
}

QCoro::Task<HttpResponse> HttpClient::deleteResource(QString path)
{
    return fetch(HttpRequest::deleteResource(path));
}

QCoro::Task<HttpResponse> HttpClient::run(HttpRequest request)
{
    // Checked after every await: the coroutine may outlive the client it runs for.
    QPointer<HttpClient> self(this);
    request = prepared(std::move(request));
    // A key made here, before the hooks, stays with every repeat of this call.
    if (m_options.addIdempotencyKeys && changesServerState(request.method) && !request.headers.contains(idempotencyKeyHeader)) {
        request.headers.set(idempotencyKeyHeader, m_newKey());
    }

    // Request hooks, in order.
    for (std::size_t i = 0; i < m_interceptors.size(); ++i) {
        auto hook = m_interceptors[i]->onRequest(request);
        RequestStep step = co_await std::move(hook);
        if (!self) {
            throw clientGone(request);
        }
        // resolve ends the call with that answer, skipping later hooks and the transport; reject
        // throws at once, and the error hooks never see it.
        if (step.action == RequestStep::Action::resolve) {
            co_return std::move(*step.response);
        }
        if (step.action == RequestStep::Action::reject) {
            throw std::move(*step.error);
        }
        request = std::move(*step.passed);
    }

    std::optional<HttpError> failure;
    std::optional<HttpResponse> answer;
    // Only an HttpError from the transport is caught and sent through the error hooks; any other
    // exception leaves the call as it is.
    try {
        auto send = sendHttpRequest(request);
        answer.emplace(co_await std::move(send));
    } catch (const HttpError& error) {
        failure.emplace(error);
    }
    if (!self) {
        throw clientGone(request);
    }
    // A non-2xx answer becomes a badResponse failure holding the answer, so a 404 runs through the
    // error hooks with its status and body.
    if (answer && (answer->statusCode < 200 || answer->statusCode > 299)) {
        const QString message = QStringLiteral("The server answered with status %1.").arg(answer->statusCode);
        failure.emplace(HttpErrorKind::badResponse, request, std::move(answer), message);
        answer.reset();
    }

    if (answer) {
        emit answered();
        // Response hooks, in order.
        for (std::size_t i = 0; i < m_interceptors.size(); ++i) {
            auto hook = m_interceptors[i]->onResponse(std::move(*answer));
            ResponseStep step = co_await std::move(hook);
            if (!self) {
                throw clientGone(request);
            }
            if (step.action == ResponseStep::Action::resolve) {
                co_return std::move(*step.response);
            }
            if (step.action == ResponseStep::Action::reject) {
                throw std::move(*step.error);
            }
            // The answer the hook passes on replaces the moved-out one for the next hook.
            answer = std::move(step.passed);
        }
        co_return std::move(*answer);
    }

    // Error hooks, in order.
    for (std::size_t i = 0; i < m_interceptors.size(); ++i) {
        // Each error hook gets the current failure and may pass on a changed one; the failure left
        // after the last hook is thrown.
        auto hook = m_interceptors[i]->onError(std::move(*failure));
        ErrorStep step = co_await std::move(hook);
        if (!self) {
            throw clientGone(request);
        }
        if (step.action == ErrorStep::Action::resolve) {
            co_return std::move(*step.response);
        }
        if (step.action == ErrorStep::Action::reject) {
            throw std::move(*step.error);
        }
        failure = std::move(step.passed);
    }
    throw std::move(*failure);
}

} // namespace rododav
