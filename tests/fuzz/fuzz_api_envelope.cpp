// An answer body as the client decodes it, unwrapped from its envelope, and
// the list read out of it: never a crash; the list holds only objects, all
// taken from the data; the total is only ever a value the envelope sent.
#include "fuzz_check.h"

#include "core/network/extract_list.h"
#include "core/network/http_response.h"
#include "core/network/response_unwrap_interceptor.h"

#include <QJsonObject>

using namespace rododav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    HttpResponse response;
    response.statusCode = 200;
    response.rawBody = body;
    response.data = HttpResponse::decodeBody(body, "application/json; charset=utf-8");
    const QJsonValue before = response.data;

    ResponseUnwrapInterceptor::unwrap(response);
    if (response.unwrapped) {
        FUZZ_CHECK(before.isObject());
        FUZZ_CHECK(response.data == before.toObject().value(QLatin1String("data")));
        FUZZ_CHECK(!response.total.isUndefined());
    } else {
        FUZZ_CHECK(response.data == before);
    }
    if (const auto total = response.totalCount()) {
        FUZZ_CHECK(response.total.isDouble());
    }

    for (const QString& key : { QStringLiteral("entries"), QStringLiteral("projects"), QStringLiteral("items") }) {
        const QList<QJsonObject> list = extractList(response.data, key);
        if (response.data.isArray()) {
            qsizetype objects = 0;
            for (const QJsonValue& element : response.data.toArray()) {
                objects += element.isObject() ? 1 : 0;
            }
            FUZZ_CHECK(list.size() == objects);
        } else if (!response.data.isObject()) {
            FUZZ_CHECK(list.isEmpty());
        }
    }
    return 0;
}
