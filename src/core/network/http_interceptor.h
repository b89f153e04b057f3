#pragma once

#include "core/network/http_error.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QCoroTask>

#include <optional>

namespace rododav {

// What an interceptor hook decided: pass the (possibly changed) value on to
// the next interceptor, or end the chain by resolving (the answer reaches
// the caller) or rejecting (the error reaches the caller).
template <class Passed> struct InterceptorStep {
    enum class Action { next, resolve, reject };

    Action action = Action::next;
    std::optional<Passed> passed;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;

    static InterceptorStep next(Passed value)
    {
        InterceptorStep step;
        step.passed.emplace(std::move(value));
        return step;
    }
    static InterceptorStep resolve(HttpResponse value)
    {
        InterceptorStep step;
        step.action = Action::resolve;
        step.response.emplace(std::move(value));
        return step;
    }
    static InterceptorStep reject(HttpError value)
    {
        InterceptorStep step;
        step.action = Action::reject;
        step.error.emplace(std::move(value));
        return step;
    }
};

using RequestStep = InterceptorStep<HttpRequest>;
using ResponseStep = InterceptorStep<HttpResponse>;
using ErrorStep = InterceptorStep<HttpError>;

// One link of a client's chain. Request hooks run in the client's order
// before a request is sent, response hooks in that order on every answer
// with a status 200..299, error hooks in that order on every failure. The
// defaults pass everything on.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;

    virtual QCoro::Task<RequestStep> onRequest(HttpRequest request);
    virtual QCoro::Task<ResponseStep> onResponse(HttpResponse response);
    virtual QCoro::Task<ErrorStep> onError(HttpError error);
};

} // namespace rododav
