#include "core/services/crash/crash_report_upload.h"

#include "core/config/endpoints.h"
#include "core/network/http_client.h"

namespace rododav::crash_upload {

HttpClientOptions clientOptions(const QString& baseUrl)
{
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = connectTimeout;
    options.sendTimeout = idleTimeout;
    options.receiveTimeout = idleTimeout;
    return options;
}

QCoro::Task<> post(QByteArray body, QString baseUrl)
{
    HttpClient client(clientOptions(baseUrl.isEmpty() ? endpoints::apiBaseUrl() : baseUrl));
    HttpRequest request = HttpRequest::post(QStringLiteral("/crash-reports"));
    request.withBody(body, "application/json");
    auto posting = client.fetch(std::move(request));
    co_await std::move(posting);
}

} // namespace rododav::crash_upload
