#pragma once

#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QCoroTask>
#include <QString>

namespace rododav {

// Sends one fully prepared request, with no interceptors: a changing request
// (POST, PUT, PATCH, DELETE) without a download target and with no proxy in
// the way over our own HTTP/1.1 client (DirectHttpTransport, which follows
// no redirects), everything else over the shared network access manager. Answers of any status come back as an HttpResponse;
// failures without an answer (time-outs, connection errors, certificate
// errors, cancellation) throw HttpError. With a `request.downloadPath`, a
// successful answer's body is written there (atomically) instead of being
// kept in memory.
QCoro::Task<HttpResponse> sendHttpRequest(HttpRequest request);

} // namespace rododav
