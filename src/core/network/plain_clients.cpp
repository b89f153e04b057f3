/*
 * Builds three standalone HttpClient instances, each from a fresh HttpClientOptions in which only
 * the fields set here differ from their defaults. The caller owns each returned client.
 */
#include "core/network/plain_clients.h"

#include "core/network/api_client.h"

namespace rododav {

using namespace std::chrono_literals;

std::unique_ptr<HttpClient> createSignInClient()
{
    HttpClientOptions options;
    options.baseUrl = resolveApiBaseUrl();
    options.connectTimeout = 15s;
    options.receiveTimeout = 30s;
    options.answerTimeout = 30s;
    return std::make_unique<HttpClient>(std::move(options));
}

std::unique_ptr<HttpClient> createRefreshClient(QString baseUrl)
{
    HttpClientOptions options;
    // An empty baseUrl falls back to resolveApiBaseUrl, the same base the other two clients use.
    options.baseUrl = baseUrl.isEmpty() ? resolveApiBaseUrl() : baseUrl;
    options.connectTimeout = api_client::connectTimeout;
    options.receiveTimeout = api_client::receiveTimeout;
    options.sendTimeout = api_client::sendTimeout;
    options.answerTimeout = api_client::answerTimeout;
    // These two headers are the only ones this client sets.
    options.headers.set("Content-Type", "application/json").set("User-Agent", _defaultUserAgent());
    // Sent once: a refresh token is used up by the server's first answer.
    options.addIdempotencyKeys = false;
    return std::make_unique<HttpClient>(std::move(options));
}

std::unique_ptr<HttpClient> createCrashUploadClient()
{
    HttpClientOptions options;
    options.baseUrl = resolveApiBaseUrl();
    // Only the connect limit is set here; the receive, send and answer limits keep the
    // HttpClientOptions defaults.
    options.connectTimeout = 10s;
    return std::make_unique<HttpClient>(std::move(options));
}

} // namespace rododav
