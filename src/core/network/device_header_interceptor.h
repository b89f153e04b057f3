#pragma once

#include "core/models/device_identity.h"
#include "core/network/http_interceptor.h"

#include <functional>

namespace rododav {

// Puts this device's identity on every request: X-Device-Id, X-Device-Name,
// X-Device-Platform, X-Device-Os and X-App-Version. When the identity cannot
// be had, the request goes on without them.
class DeviceHeaderInterceptor : public HttpInterceptor {
public:
    // Gives the loaded identity, loading it first when needed.
    using IdentitySource = std::function<QCoro::Task<DeviceIdentity>()>;

    explicit DeviceHeaderInterceptor(IdentitySource identity);

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override;

private:
    IdentitySource m_identity;
};

} // namespace rododav
