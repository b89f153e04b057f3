/*
 * Builds the app's REST client. createApiClient turns an ApiClientSetup into HttpClientOptions:
 * the base URL, three fixed time-outs, the setup's answer time-out, a JSON content type and a user
 * agent. It then adds four interceptors in a fixed order. httpClientProvider fills the setup from
 * the container, taking the identity function from deviceIdentitySourceProvider, whose default
 * coroutine only fails.
 */
#include "core/network/api_client.h"

#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/network/auth_interceptor.h"
#include "core/network/device_header_interceptor.h"
#include "core/network/error_mapping_interceptor.h"
#include "core/network/response_unwrap_interceptor.h"
#include "core/network/token_storage.h"

namespace rododav {

namespace {
    QCoro::Task<DeviceIdentity> noIdentityInstalled()
    {
        // DeviceHeaderInterceptor catches this failure, logs it and sends the request without
        // device headers.
        throw std::runtime_error("no device identity source is installed");
        // Never reached. The co_return makes this a coroutine, so the exception from the body goes
        // into the returned task and is not thrown by the call itself.
        co_return DeviceIdentity { DeviceIdentity::Fields {} };
    }
} // namespace

const Provider<DeviceIdentitySource> deviceIdentitySourceProvider { "deviceIdentitySourceProvider",
    [](Container&) { return std::make_unique<DeviceIdentitySource>(DeviceIdentitySource { noIdentityInstalled }); } };

QString resolveApiBaseUrl()
{
    return endpoints::apiBaseUrl();
}

QString _platformLabel()
{
    return platformLabel();
}

QString _defaultUserAgent()
{
    return QStringLiteral("TalvoRododav/") + appVersion() + QStringLiteral(" (") + _platformLabel() + QLatin1Char(')');
}

std::unique_ptr<HttpClient> createApiClient(ApiClientSetup setup)
{
    HttpClientOptions options;
    options.baseUrl = setup.baseUrl;
    options.connectTimeout = api_client::connectTimeout;
    options.receiveTimeout = api_client::receiveTimeout;
    options.sendTimeout = api_client::sendTimeout;
    options.answerTimeout = setup.answerTimeout;
    options.headers.set("Content-Type", "application/json").set("User-Agent", _defaultUserAgent());
    auto client = std::make_unique<HttpClient>(std::move(options));
    TokenStorage& tokens = setup.tokens ? *setup.tokens : TokenStorage::instance();
    client->addInterceptor(std::make_unique<ResponseUnwrapInterceptor>());
    // An empty identity function throws std::bad_function_call when called; the interceptor's
    // catch-all turns that into a request without device headers.
    client->addInterceptor(std::make_unique<DeviceHeaderInterceptor>(std::move(setup.deviceIdentity)));
    // The interceptor keeps a reference to this same client so that its repeats pass through the
    // whole chain again; setup.baseUrl is its fallback base for the refresh call.
    client->addInterceptor(std::make_unique<AuthInterceptor>(*client, tokens, setup.baseUrl));
    client->addInterceptor(std::make_unique<ErrorMappingInterceptor>());
    return client;
}

const Provider<HttpClient> httpClientProvider { "httpClientProvider", [](Container& container) {
                                                   ApiClientSetup setup;
                                                   // Copies the function out of the container's source,
                                                   // so the client does not depend on that source
                                                   // object afterwards.
                                                   setup.deviceIdentity = container.read(deviceIdentitySourceProvider).identity;
                                                   return createApiClient(std::move(setup));
                                               } };

} // namespace rododav
