#pragma once

#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QCoroTask>
#include <QString>

namespace rododav {

// Sends one fully prepared request over the shared network access manager,
// with no interceptors. Answers of any status come back as an HttpResponse;
// failures without an answer (time-outs, connection errors, certificate
// errors, cancellation) throw HttpError. With a `request.downloadPath`, a
// successful answer's body is written there (atomically) instead of being
// kept in memory.
QCoro::Task<HttpResponse> sendHttpRequest(HttpRequest request);

} // namespace rododav
