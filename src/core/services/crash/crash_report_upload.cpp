#include "core/services/crash/crash_report_upload.h"

#include "core/config/endpoints.h"
#include "core/network/http_client.h"
#include "core/network/idempotency_key.h"

#include <QCryptographicHash>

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

QString idempotencyKeyFor(const QByteArray& body)
{
    return QStringLiteral("crash_") + QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(32));
}

QCoro::Task<> post(QByteArray body, QString baseUrl)
{
    HttpClient client(clientOptions(baseUrl.isEmpty() ? endpoints::apiBaseUrl() : baseUrl));
    HttpRequest request = HttpRequest::post(QStringLiteral("/crash-reports"));
    request.withBody(body, "application/json");
    // One key per report, the same for every attempt (a report stays byte for
    // byte as it was captured): an upload whose answer was lost is not stored
    // twice when it is tried again.
    request.withHeader(idempotencyKeyHeader, idempotencyKeyFor(body));
    auto posting = client.fetch(std::move(request));
    co_await std::move(posting);
}

} // namespace rododav::crash_upload
