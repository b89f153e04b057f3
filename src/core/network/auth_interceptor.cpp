#include "core/network/auth_interceptor.h"

#include "core/network/http_client.h"
#include "core/network/plain_clients.h"
#include "core/network/token_storage.h"

#include <QJsonObject>
#include <QTimer>

#include <coroutine>

namespace rododav {

namespace {
    // Thrown inside the refresh when a token in the answer is not text or is missing.
    struct RefreshAnswerUnusable { };

    // The token under `key` in the answer's "data" object, else in the answer itself.
    std::optional<QString> tokenFrom(const QJsonValue& body, const QString& key)
    {
        if (!body.isObject()) {
            return std::nullopt;
        }
        const QJsonObject answer = body.toObject();
        QJsonValue value;
        const QJsonValue data = answer.value(QLatin1String("data"));
        if (data.isObject()) {
            value = data.toObject().value(key);
        }
        if (value.isUndefined() || value.isNull()) {
            value = answer.value(key);
        }
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isString()) {
            throw RefreshAnswerUnusable {};
        }
        return value.toString();
    }

    // Only the server's refusal of the refresh token ends the session.
    bool refusesTheSession(const HttpError& refreshFailure)
    {
        const int status = refreshFailure.statusCode().value_or(0);
        return status == 400 || status == 401 || status == 403;
    }

    // No verdict at all: the server was not reached, did not answer in time,
    // or could not answer (408, 429, 5xx).
    bool isTransient(const HttpError& refreshFailure)
    {
        if (!refreshFailure.response()) {
            return true;
        }
        const int status = refreshFailure.response()->statusCode;
        return status == 408 || status == 429 || status >= 500;
    }

    // The refresh's failure as the failing request's own: its kind and, for
    // a 5xx, its status and body, but never the refresh request itself
    // (which holds the refresh token).
    HttpError refreshFailedFor(const HttpRequest& failing, const HttpError& refreshFailure)
    {
        std::optional<HttpResponse> answer = refreshFailure.response();
        if (answer) {
            answer->request = failing;
        }
        return HttpError(refreshFailure.kind(), failing, std::move(answer), refreshFailure.message());
    }

    HttpRequest markedWithToken(HttpRequest request, const QString& token)
    {
        request.headers.set("Authorization", QStringLiteral("Bearer ") + token);
        request.extra.insert(QString::fromLatin1(AuthInterceptor::retriedMarker), true);
        return request;
    }
} // namespace

// One request waiting for the running refresh, and how its caller goes on.
struct AuthInterceptor::_QueuedRequest {
    HttpRequest options;
    std::optional<QString> token; // set by _retryQueue
    std::optional<HttpError> rejection; // set by _rejectQueue
    std::coroutine_handle<> waiter;
    bool settled = false;

    // Resumes the waiting hook from the event loop rather than from inside
    // the refresh, so the first caller is answered before any repeat starts.
    void settle()
    {
        settled = true;
        if (auto handle = std::exchange(waiter, {})) {
            QTimer::singleShot(0, [handle] { handle.resume(); });
        }
    }
};

namespace {
    // Awaits the settling of one waiting request. A trivially copyable handle
    // on purpose: g++ 12 copies awaiters it should refer to.
    struct UntilSettled {
        AuthInterceptor::_QueuedRequest* request;

        bool await_ready() const noexcept { return request->settled; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { request->waiter = handle; }
        void await_resume() const noexcept { }
    };
} // namespace

struct AuthInterceptor::State {
    QPointer<HttpClient> client;
    TokenStorage* tokens = nullptr;
    QString apiBaseUrl;
    bool refreshing = false;
    QList<std::shared_ptr<_QueuedRequest>> queue;
    // Refreshes that have ended, and how the last one ended. A request
    // remembers the count it was sent under: its 401 arriving after a
    // refresh that began meanwhile belongs to that refresh, whatever its
    // outcome, and never starts another one.
    quint64 refreshesEnded = 0;
    std::optional<QString> lastToken; // the last refresh gave this token
    std::optional<HttpError> lastFailure; // ... or failed everyone with this
};

namespace {
    constexpr const char* kGenerationMarker = "__authGeneration";

    // The refreshes a request was sent after: those ended by then, and not
    // the one running then (its token was not there yet).
    quint64 generationOf(const HttpRequest& request)
    {
        return request.extra.value(QString::fromLatin1(kGenerationMarker)).toULongLong();
    }
} // namespace

AuthInterceptor::AuthInterceptor(HttpClient& client, TokenStorage& tokens, QString apiBaseUrl) : m_state(std::make_shared<State>())
{
    m_state->client = &client;
    m_state->tokens = &tokens;
    m_state->apiBaseUrl = std::move(apiBaseUrl);
}

AuthInterceptor::~AuthInterceptor() = default;

bool AuthInterceptor::isRefreshing() const
{
    return m_state->refreshing;
}

int AuthInterceptor::waitingCount() const
{
    return int(m_state->queue.size());
}

QCoro::Task<RequestStep> AuthInterceptor::onRequest(HttpRequest request)
{
    auto state = m_state;
    auto reading = state->tokens->getAccessToken();
    const std::optional<QString> token = co_await std::move(reading);
    if (token && !token->isEmpty()) {
        request.headers.set("Authorization", QStringLiteral("Bearer ") + *token);
    }
    request.extra.insert(QString::fromLatin1(kGenerationMarker), state->refreshesEnded);
    co_return RequestStep::next(std::move(request));
}

QCoro::Task<ErrorStep> AuthInterceptor::onError(HttpError error)
{
    auto state = m_state;
    if (!error.response() || error.response()->statusCode != 401) {
        co_return ErrorStep::next(std::move(error));
    }
    if (error.request().path.contains(QLatin1String("/auth/refresh"))
        || error.request().extra.value(QString::fromLatin1(retriedMarker)).toBool()) {
        // Already repeated once with a fresh token (or the refresh itself):
        // the session is over.
        auto clearing = state->tokens->clearRefusedTokens();
        co_await std::move(clearing);
        co_return ErrorStep::next(std::move(error));
    }
    if (state->refreshing) {
        auto waiting = waitForRefresh(state, std::move(error));
        co_return co_await std::move(waiting);
    }
    if (generationOf(error.request()) < state->refreshesEnded) {
        // Sent before (or while) a refresh ran that has ended since: its
        // outcome answers this 401 too, as for the requests that waited.
        if (state->lastToken) {
            auto repeating = repeat(state, error.request(), *state->lastToken);
            co_return co_await std::move(repeating);
        }
        const HttpError& failure = state->lastFailure ? *state->lastFailure : error;
        co_return ErrorStep::next(HttpError(failure.kind(), error.request(), failure.response(), failure.message(), failure.cause()));
    }
    auto refreshing = refreshAndRepeat(state, std::move(error));
    co_return co_await std::move(refreshing);
}

QCoro::Task<ErrorStep> AuthInterceptor::waitForRefresh(std::shared_ptr<State> state, HttpError error)
{
    auto waiting = std::make_shared<_QueuedRequest>();
    waiting->options = error.request();
    state->queue.append(waiting);
    co_await UntilSettled { waiting.get() };
    if (waiting->rejection) {
        co_return ErrorStep::next(std::move(*waiting->rejection));
    }
    auto repeating = repeat(state, waiting->options, *waiting->token);
    co_return co_await std::move(repeating);
}

QCoro::Task<ErrorStep> AuthInterceptor::refreshAndRepeat(std::shared_ptr<State> state, HttpError error)
{
    state->refreshing = true;
    auto reading = state->tokens->getRefreshToken();
    const std::optional<QString> refreshToken = co_await std::move(reading);

    std::optional<QString> accessToken;
    // Set when the refresh could not be had without a verdict on the
    // session (no answer, time-out, 5xx, an answer without a usable token):
    // the tokens stay, and the callers get this failure instead of the 401.
    std::optional<HttpError> noVerdict;
    bool keepTokens = false;
    if (refreshToken && !refreshToken->isEmpty()) {
        const HttpRequest& failing = error.request();
        try {
            const QString baseUrl = failing.baseUrl.isEmpty() ? state->apiBaseUrl : failing.baseUrl;
            std::unique_ptr<HttpClient> refreshClient = createRefreshClient(baseUrl);
            HttpRequest refresh = HttpRequest::post(QStringLiteral("/auth/refresh"));
            refresh.withJson(OrderedJsonObject { { QStringLiteral("refreshToken"), *refreshToken } });
            auto calling = refreshClient->fetch(refresh);
            const HttpResponse answer = co_await std::move(calling);
            std::optional<QString> access = tokenFrom(answer.data, QStringLiteral("accessToken"));
            const std::optional<QString> renewed = tokenFrom(answer.data, QStringLiteral("refreshToken"));
            if (!access) {
                throw RefreshAnswerUnusable {};
            }
            // A missing refresh token keeps the stored one.
            auto saving = state->tokens->saveTokens(*access, renewed);
            co_await std::move(saving);
            accessToken = std::move(access);
        } catch (const HttpError& refreshFailure) {
            if (isTransient(refreshFailure)) {
                noVerdict.emplace(refreshFailedFor(failing, refreshFailure));
            } else if (!refusesTheSession(refreshFailure)) {
                keepTokens = true; // another 4xx: not cured, but not refused either
            }
        } catch (const RefreshAnswerUnusable&) {
            noVerdict.emplace(HttpErrorKind::unknown, failing, std::nullopt, QStringLiteral("The token refresh answer was unusable."));
        } catch (const std::exception& saveFailure) {
            noVerdict.emplace(HttpErrorKind::unknown, failing, std::nullopt,
                QStringLiteral("The renewed tokens could not be stored (%1).").arg(QString::fromUtf8(saveFailure.what())));
        } catch (...) {
            noVerdict.emplace(HttpErrorKind::unknown, failing, std::nullopt, QStringLiteral("The token refresh failed."));
        }
    }

    if (noVerdict) {
        _rejectQueue(*state, *noVerdict);
        endRefresh(*state, std::nullopt, *noVerdict);
        co_return ErrorStep::next(std::move(*noVerdict));
    }
    if (!accessToken) {
        // No refresh token, or the server refused it: the session is over.
        if (!keepTokens) {
            auto clearing = state->tokens->clearRefusedTokens();
            co_await std::move(clearing);
        }
        _rejectQueue(*state, error);
        endRefresh(*state, std::nullopt, error);
        co_return ErrorStep::next(std::move(error));
    }

    // The refresh worked: whatever the repeat of the first request gives goes
    // to its caller, the new tokens stay, and the waiting list is repeated.
    std::optional<HttpResponse> answer;
    std::optional<HttpError> repeatFailure;
    if (state->client) {
        try {
            HttpRequest again = markedWithToken(error.request(), *accessToken);
            auto sending = state->client->fetch(again);
            answer.emplace(co_await std::move(sending));
        } catch (const HttpError& failure) {
            repeatFailure.emplace(failure);
        } catch (...) {
            repeatFailure.emplace(HttpErrorKind::unknown, error.request(), std::nullopt, QStringLiteral("The repeated request failed."));
        }
    } else {
        repeatFailure.emplace(HttpErrorKind::cancelled, error.request(), std::nullopt, QStringLiteral("The client was shut down."));
    }
    _retryQueue(*state, *accessToken);
    endRefresh(*state, *accessToken, std::nullopt);
    if (answer) {
        co_return ErrorStep::resolve(std::move(*answer));
    }
    co_return ErrorStep::next(std::move(*repeatFailure));
}

QCoro::Task<ErrorStep> AuthInterceptor::repeat(std::shared_ptr<State> state, HttpRequest request, QString token)
{
    HttpRequest again = markedWithToken(std::move(request), token);
    if (!state->client) {
        co_return ErrorStep::next(HttpError(HttpErrorKind::cancelled, again, std::nullopt, QStringLiteral("The client was shut down.")));
    }
    std::optional<HttpError> failure;
    try {
        auto sending = state->client->fetch(again);
        HttpResponse answer = co_await std::move(sending);
        co_return ErrorStep::resolve(std::move(answer));
    } catch (const HttpError& error) {
        failure.emplace(error);
    } catch (...) {
        failure.emplace(HttpErrorKind::unknown, again, std::nullopt, QStringLiteral("The repeated request failed."));
    }
    co_return ErrorStep::next(std::move(*failure));
}

void AuthInterceptor::endRefresh(State& state, std::optional<QString> token, std::optional<HttpError> failure)
{
    state.refreshing = false;
    ++state.refreshesEnded;
    state.lastToken = std::move(token);
    state.lastFailure = std::move(failure);
}

void AuthInterceptor::_retryQueue(State& state, const QString& token)
{
    const auto waiting = std::exchange(state.queue, {});
    for (const auto& request : waiting) {
        request->token = token;
        request->settle();
    }
}

void AuthInterceptor::_rejectQueue(State& state, const HttpError& error)
{
    const auto waiting = std::exchange(state.queue, {});
    for (const auto& request : waiting) {
        request->rejection.emplace(error.kind(), request->options, error.response(), error.message(), error.cause());
        request->settle();
    }
}

} // namespace rododav
