#pragma once

#include "core/network/http_interceptor.h"

namespace rododav {

// First link of the configured client: answers wrapped as {"data": ...}
// reach callers as their "data", with the envelope's "pagination", "meta"
// and list total kept on the answer (HttpResponse::total / totalCount()).
class ResponseUnwrapInterceptor : public HttpInterceptor {
public:
    QCoro::Task<ResponseStep> onResponse(HttpResponse response) override;

    // The unwrapping itself, for answers that did not come through a client.
    static void unwrap(HttpResponse& response);
};

} // namespace rododav
