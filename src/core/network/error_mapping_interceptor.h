#pragma once

#include "core/network/api_exception.h"
#include "core/network/http_interceptor.h"

#include <optional>

namespace rododav {

// Last link of the configured client: every failure leaves with an
// ApiException as its cause and the ApiException's message as its own.
class ErrorMappingInterceptor : public HttpInterceptor {
public:
    QCoro::Task<ErrorStep> onError(HttpError error) override;

    static ApiException _toApiException(const HttpError& error);
    static QString _defaultMessageForStatus(std::optional<int> status);
};

} // namespace rododav
