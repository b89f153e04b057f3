/*
 * Replaces an answer's JSON object with its "data" member when it has one, and copies the
 * envelope's pagination, meta and total onto the response. onResponse does this and passes the
 * response on as the next step.
 */
#include "core/network/response_unwrap_interceptor.h"

#include <QJsonObject>

namespace rododav {

QCoro::Task<ResponseStep> ResponseUnwrapInterceptor::onResponse(HttpResponse response)
{
    unwrap(response);
    co_return ResponseStep::next(std::move(response));
}

void ResponseUnwrapInterceptor::unwrap(HttpResponse& response)
{
    // Arrays, scalars and objects without "data" pass through unchanged, with unwrapped left as it
    // was.
    if (!response.data.isObject()) {
        return;
    }
    const QJsonObject envelope = response.data.toObject();
    if (!envelope.contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue pagination = envelope.value(QLatin1String("pagination"));
    const QJsonValue meta = envelope.value(QLatin1String("meta"));
    auto absent = [](const QJsonValue& value) { return value.isUndefined() || value.isNull(); };
    QJsonValue total = envelope.value(QLatin1String("total"));
    // The total is looked up in this order: top level, then pagination.total, then meta.total;
    // {"data":[],"meta":{"total":7}} gives 7.
    if (absent(total) && pagination.isObject()) {
        total = pagination.toObject().value(QLatin1String("total"));
    }
    if (absent(total) && meta.isObject()) {
        total = meta.toObject().value(QLatin1String("total"));
    }
    response.data = envelope.value(QLatin1String("data"));
    response.unwrapped = true;
    // Missing members become JSON null, so callers test a single value.
    response.pagination = pagination.isUndefined() ? QJsonValue(QJsonValue::Null) : pagination;
    response.meta = meta.isUndefined() ? QJsonValue(QJsonValue::Null) : meta;
    response.total = absent(total) ? QJsonValue(QJsonValue::Null) : total;
}

} // namespace rododav
