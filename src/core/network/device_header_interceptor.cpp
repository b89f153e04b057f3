/*
 * Adds the device identity headers to each request. When the identity source throws, the failure
 * is caught and logged with its description, and the request goes on without those headers.
 */
#include "core/network/device_header_interceptor.h"

#include "core/config/endpoints.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

DeviceHeaderInterceptor::DeviceHeaderInterceptor(IdentitySource identity) : m_identity(std::move(identity))
{
}

QCoro::Task<RequestStep> DeviceHeaderInterceptor::onRequest(HttpRequest request)
{
    std::optional<DeviceIdentity> identity;
    std::exception_ptr failure;
    try {
        auto loading = m_identity();
        identity.emplace(co_await std::move(loading));
    } catch (...) {
        failure = std::current_exception();
    }
    // Empty only when the source threw, so the failure always holds an exception here.
    if (!identity) {
        log::warning("ApiClient", QStringLiteral("Device headers left out: %1").arg(describeException(failure)));
        co_return RequestStep::next(std::move(request));
    }
    // The platform and app version come from global helpers, not from the identity.
    request.headers.set("X-Device-Id", identity->id())
        .set("X-Device-Name", identity->name())
        .set("X-Device-Platform", platformLabel())
        .set("X-Device-Os", identity->osVersion())
        .set("X-App-Version", appVersion());
    co_return RequestStep::next(std::move(request));
}

} // namespace rododav
