#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

namespace rododav {

class HttpClient;

// Asks the server's health address whether it can be reached, on
// connections of its own: six stalled answers elsewhere on the server are
// not the server gone. It says what it found and leaves what that means for
// the queues to its caller.
class HealthProbe {
public:
    enum class Verdict {
        answered, // a status 200..299 in time
        unanswered, // a time-out, a refusal, any other status: offline
        notSent, // no connection of our own came free in time: no verdict
    };

    // `url` is absolute.
    HealthProbe(HttpClient& client, QString url, std::chrono::milliseconds receiveTimeout);

    // The probe's address: the API base URL without one trailing "/api", then "/health".
    static QString urlFor(const QString& apiBaseUrl);

    QCoro::Task<Verdict> probe();

    // Whether a probe waits for its answer: a 2xx the client reports
    // meanwhile may be the probe's own.
    bool inFlight() const { return *m_inFlight > 0; }
    const QString& url() const { return m_url; }

private:
    QPointer<HttpClient> m_client;
    QString m_url;
    std::chrono::milliseconds m_receiveTimeout;
    // Shared with the probes in flight, which may end after the probe's owner.
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
};

} // namespace rododav
