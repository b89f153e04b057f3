#include "core/services/sync/health_probe.h"

#include "core/network/http_client.h"
#include "core/network/http_error.h"

namespace rododav {

HealthProbe::HealthProbe(HttpClient& client, QString url, std::chrono::milliseconds receiveTimeout)
    : m_client(&client), m_url(std::move(url)), m_receiveTimeout(receiveTimeout)
{
}

QString HealthProbe::urlFor(const QString& apiBaseUrl)
{
    QString origin = apiBaseUrl;
    if (origin.endsWith(QLatin1String("/api"))) {
        origin.chop(4);
    }
    return origin + QStringLiteral("/health");
}

QCoro::Task<HealthProbe::Verdict> HealthProbe::probe()
{
    if (!m_client) {
        co_return Verdict::unanswered;
    }
    const std::shared_ptr<int> inFlight = m_inFlight;
    ++*inFlight;
    Verdict verdict = Verdict::unanswered;
    try {
        HttpRequest request = HttpRequest::get(m_url);
        request.withReceiveTimeout(m_receiveTimeout);
        request.ownConnections = true;
        auto answer = m_client->fetch(request);
        co_await std::move(answer);
        verdict = Verdict::answered;
    } catch (const HttpError& error) {
        // Any failure (time-out, refused, a status outside 200..299) means
        // offline, except a wait for one of our own connections.
        if (error.kind() == HttpErrorKind::connectionWait) {
            verdict = Verdict::notSent;
        }
    } catch (...) {
    }
    --*inFlight;
    co_return verdict;
}

} // namespace rododav
