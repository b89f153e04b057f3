#pragma once

#include "core/network/http_interceptor.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class HttpClient;
class TokenStorage;

// Sends the stored access token and renews it once for everyone when the
// server answers 401: the first 401 refreshes (single flight), every 401
// that arrives meanwhile waits in `_QueuedRequest`s and is repeated with the
// new token. When the server refuses the refresh (400, 401, 403) both tokens
// are cleared and everyone fails with the first request's 401. A refresh
// without a verdict (no answer, time-out, 408, 429, 5xx, an answer without a
// usable token) keeps both tokens and fails everyone with that failure, so
// nobody takes a network hiccup for the end of the session. A 401 that
// arrives after a refresh has ended, on a request sent before that refresh
// had its outcome, takes that outcome too (repeated with its token, or
// failed as the waiting requests were) instead of refreshing again.
class AuthInterceptor : public HttpInterceptor {
public:
    // The marker in HttpRequest::extra of a request repeated after a refresh.
    static constexpr const char* retriedMarker = "__authRetried";

    // `client` is the configured client this interceptor sits in; repeated
    // requests go through it again. `apiBaseUrl` is the refresh call's base
    // when the failing request has none.
    AuthInterceptor(HttpClient& client, TokenStorage& tokens, QString apiBaseUrl);
    ~AuthInterceptor() override;

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override;
    QCoro::Task<ErrorStep> onError(HttpError error) override;

    bool isRefreshing() const;
    int waitingCount() const;

    struct _QueuedRequest;
    struct State;

private:
    static void _retryQueue(State& state, const QString& token);
    static void _rejectQueue(State& state, const HttpError& error);
    static void endRefresh(State& state, std::optional<QString> token, std::optional<HttpError> failure);
    static QCoro::Task<ErrorStep> waitForRefresh(std::shared_ptr<State> state, HttpError error);
    static QCoro::Task<ErrorStep> refreshAndRepeat(std::shared_ptr<State> state, HttpError error);
    static QCoro::Task<ErrorStep> repeat(std::shared_ptr<State> state, HttpRequest request, QString token);

    // Shared with running hooks, so that they can finish even if the client
    // (and this interceptor) goes away meanwhile.
    std::shared_ptr<State> m_state;
};

} // namespace rododav
