/*
 * Default hooks that pass the request, answer or error on unchanged, so a subclass overrides only
 * the hooks it needs.
 */
#include "core/network/http_interceptor.h"

namespace rododav {

QCoro::Task<RequestStep> HttpInterceptor::onRequest(HttpRequest request)
{
    co_return RequestStep::next(std::move(request));
}

QCoro::Task<ResponseStep> HttpInterceptor::onResponse(HttpResponse response)
{
    co_return ResponseStep::next(std::move(response));
}

QCoro::Task<ErrorStep> HttpInterceptor::onError(HttpError error)
{
    co_return ErrorStep::next(std::move(error));
}

} // namespace rododav
