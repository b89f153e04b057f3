#include "core/services/sync/replay_verdict.h"

#include "core/network/http_error.h"
#include "core/util/fire_and_forget.h"

#include <algorithm>

namespace rododav {

std::chrono::seconds ReplayVerdict::backoffFor(qint64 retryCount)
{
    const qint64 shift = std::clamp<qint64>(retryCount, 0, 8);
    return std::chrono::seconds(std::clamp<qint64>(qint64(2) << shift, 2, 300));
}

std::chrono::seconds ReplayVerdict::transientBackoffFor(
    qint64 retryCount, const std::optional<QDateTime>& lastAttempt, const std::optional<QDateTime>& nextAttemptAt)
{
    const std::chrono::seconds least = backoffFor(retryCount);
    if (!lastAttempt || !nextAttemptAt) {
        return least;
    }
    const qint64 previous = lastAttempt->secsTo(*nextAttemptAt);
    return std::chrono::seconds(std::clamp<qint64>(previous * 2, least.count(), 300));
}

ReplayVerdict ReplayVerdict::of(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        const std::optional<int> status = httpError.response() ? httpError.statusCode() : std::nullopt;
        if (status == 401) {
            // A session the refresh could not cure, or none at all: not the
            // row's fault. It waits, uncounted, until someone is signed in.
            return { Kind::unauthorized, httpError.toString() };
        }
        if (status && *status >= 400 && *status <= 499 && *status != 408 && *status != 429) {
            return { Kind::permanent, httpError.toString() };
        }
        if (status && (*status == 408 || *status == 429 || (*status >= 500 && *status <= 599))) {
            return { Kind::transient, httpError.toString() };
        }
        if (status && *status >= 300 && *status <= 399) {
            // A redirect we do not follow (a captive portal, a proxy that
            // sends us elsewhere): the request never reached the API, so it
            // says nothing about the row. Said without its page, which is
            // somebody else's.
            return { Kind::transient,
                QStringLiteral("HttpError(%1, %2): a redirect, not followed").arg(httpErrorKindName(httpError.kind())).arg(*status) };
        }
        if (status && *status >= 200 && *status <= 299) {
            // A success that is not the answer the call expects (a portal's
            // page, a cut-off body, an answer too large to read): the server
            // may never have had the request.
            return { Kind::transient, httpError.toString(), true };
        }
        if (httpError.isNetworkFailure()) {
            // No verdict on the row. Offline only when the server could not
            // be reached; a wait for its answer (in practice also a
            // connection closed before it answered) or for one of our own
            // connections says nothing of that.
            const HttpErrorKind kind = httpError.kind();
            const bool unreachable
                = kind == HttpErrorKind::connectTimeout || kind == HttpErrorKind::sendTimeout || kind == HttpErrorKind::connectionError;
            return { unreachable ? Kind::offline : Kind::transient, httpError.toString() };
        }
        return { Kind::retry, httpError.toString() };
    } catch (...) {
        return { Kind::retry, describeException(error) };
    }
}

} // namespace rododav
