#pragma once

#include "core/network/direct_http_pool.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace rododav {

// Our own HTTP/1.1 client for the requests that change something (POST,
// PUT, PATCH, DELETE) when no proxy applies: each request goes out in one
// write on a socket without Nagle's delay, and keep-alive connections are
// kept per origin (DirectHttpPool). The network access manager writes the
// header and the body apart on a socket with Nagle on, which on loopback
// stalls every request on a delayed acknowledgement.
//
// Same contract as the manager's path: answers of any status come back;
// failures without an answer throw HttpError with the same kinds and
// messages. Redirects are not followed (a 3xx comes back as the answer):
// the app's changing requests are never redirected. A reused connection
// that fails before any byte of the answer arrived is tried once more on a
// fresh one when the request carries an idempotency key, which makes that
// safe; without one, and on a fresh connection, the failure is final.
class DirectHttpTransport : public QObject {
public:
    explicit DirectHttpTransport(QObject* parent = nullptr, std::chrono::milliseconds idleLimit = std::chrono::seconds(30));

    // The transport of the process, owned by the application object.
    static DirectHttpTransport& shared();

    // A changing request without a download target, to an address no proxy applies to.
    static bool carries(const HttpRequest& request);

    QCoro::Task<HttpResponse> send(HttpRequest request);

    DirectHttpPool& pool() { return m_pool; }

private:
    DirectHttpPool m_pool;
};

} // namespace rododav
