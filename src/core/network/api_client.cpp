#include "core/network/api_client.h"

#include "core/config/endpoints.h"
#include "core/network/auth_interceptor.h"
#include "core/network/device_header_interceptor.h"
#include "core/network/error_mapping_interceptor.h"
#include "core/network/response_unwrap_interceptor.h"
#include "core/network/token_storage.h"
#include "core/providers/container.h"
#include "core/services/device_identity_service.h"

#include <QPointer>

namespace rododav {

namespace {
    QCoro::Task<DeviceIdentity> identityFromContainer(QPointer<Container> container)
    {
        if (!container) {
            throw std::runtime_error("the container is gone");
        }
        DeviceIdentityService& service = container->read(deviceIdentityServiceProvider);
        if (!service.isLoaded()) {
            auto loading = service.load();
            co_return co_await std::move(loading);
        }
        co_return service.current();
    }
} // namespace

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
    options.headers.set("Content-Type", "application/json").set("User-Agent", _defaultUserAgent());
    auto client = std::make_unique<HttpClient>(std::move(options));
    TokenStorage& tokens = setup.tokens ? *setup.tokens : TokenStorage::instance();
    client->addInterceptor(std::make_unique<ResponseUnwrapInterceptor>());
    client->addInterceptor(std::make_unique<DeviceHeaderInterceptor>(std::move(setup.deviceIdentity)));
    client->addInterceptor(std::make_unique<AuthInterceptor>(*client, tokens, setup.baseUrl));
    client->addInterceptor(std::make_unique<ErrorMappingInterceptor>());
    return client;
}

const Provider<HttpClient> httpClientProvider { "httpClientProvider", [](Container& container) {
                                                   ApiClientSetup setup;
                                                   QPointer<Container> guarded(&container);
                                                   setup.deviceIdentity = [guarded] { return identityFromContainer(guarded); };
                                                   return createApiClient(std::move(setup));
                                               } };

} // namespace rododav
