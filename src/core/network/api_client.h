#pragma once

#include "core/container/provider.h"
#include "core/models/device_identity.h"
#include "core/network/http_client.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace rododav {

class TokenStorage;

// Where the configured client takes this device's identity from. The service
// wiring installs the device identity service here; without it, requests go
// out without device headers.
struct DeviceIdentitySource {
    std::function<QCoro::Task<DeviceIdentity>()> identity;
};
extern const Provider<DeviceIdentitySource> deviceIdentitySourceProvider;

// The one configured client through which the app talks to the REST API.
// Base URL resolveApiBaseUrl(); connect 10 s, receive 30 s (also the whole
// answer), send 30 s;
// `Content-Type: application/json` and `User-Agent`; interceptors in this
// order: ResponseUnwrapInterceptor, DeviceHeaderInterceptor, AuthInterceptor,
// ErrorMappingInterceptor. Its failures are HttpErrors whose cause is the
// ApiException with the user-facing message.
extern const Provider<HttpClient> httpClientProvider;

// The API endpoint's origin followed by "/api".
QString resolveApiBaseUrl();
// "TalvoRododav/<version> (<platform>)".
QString _defaultUserAgent();
QString _platformLabel();

namespace api_client {
    inline constexpr std::chrono::milliseconds connectTimeout { 10'000 };
    inline constexpr std::chrono::milliseconds receiveTimeout { 30'000 };
    inline constexpr std::chrono::milliseconds sendTimeout { 30'000 };
    // An answer that trickles in is bounded as a whole, not only between
    // its bytes: the receive time-out is the longest wait for all of it.
    inline constexpr std::chrono::milliseconds answerTimeout { 30'000 };
} // namespace api_client

// What the configured client needs; httpClientProvider fills it from the
// container, tests with fakes.
struct ApiClientSetup {
    QString baseUrl = resolveApiBaseUrl();
    TokenStorage* tokens = nullptr; // null: TokenStorage::instance()
    std::function<QCoro::Task<DeviceIdentity>()> deviceIdentity;
    std::chrono::milliseconds answerTimeout = api_client::answerTimeout;
};

std::unique_ptr<HttpClient> createApiClient(ApiClientSetup setup);

} // namespace rododav
