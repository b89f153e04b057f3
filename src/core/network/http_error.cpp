/*
 * Names the error kinds, gives each a fixed message for people, and implements HttpError's
 * queries. The constructor builds the UTF-8 toString text once, from kind, status and message as
 * they are at that point. answerTooLarge builds the error for an answer over the request's byte
 * bound, keeping the head but none of the body.
 */
#include "core/network/http_error.h"

namespace rododav {

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::connectTimeout:
        return QStringLiteral("connectTimeout");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorKind::badCertificate:
        return QStringLiteral("badCertificate");
    case HttpErrorKind::badResponse:
        return QStringLiteral("badResponse");
    case HttpErrorKind::cancelled:
        return QStringLiteral("cancelled");
    case HttpErrorKind::connectionError:
        return QStringLiteral("connectionError");
    case HttpErrorKind::connectionWait:
        return QStringLiteral("connectionWait");
    case HttpErrorKind::unknown:
        // unknown shares the fallback name below with any value outside the listed kinds.
        break;
    }
    return QStringLiteral("unknown");
}

QString httpFailureMessage(HttpErrorKind kind, const QString& detail)
{
    switch (kind) {
    case HttpErrorKind::connectTimeout:
        return QStringLiteral("Connecting to the server timed out.");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("Sending the request timed out.");
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("Waiting for the server's answer timed out.");
    case HttpErrorKind::badCertificate:
        return QStringLiteral("The server's certificate was rejected.");
    case HttpErrorKind::cancelled:
        return QStringLiteral("The request was cancelled.");
    case HttpErrorKind::connectionError:
        // Only a connection error and the generic wording carry the detail text.
        return QStringLiteral("Could not connect to the server (%1).").arg(detail);
    case HttpErrorKind::connectionWait:
        return QStringLiteral("No connection to the server came free in time: earlier requests of this app still hold them all.");
    case HttpErrorKind::badResponse:
    // badResponse and unknown fall through to the generic wording with the detail.
    case HttpErrorKind::unknown:
        break;
    }
    return QStringLiteral("The request failed (%1).").arg(detail);
}

HttpError answerTooLarge(const HttpRequest& request, HttpResponse head)
{
    const qint64 limit = request.maxAnswerBytes.value_or(0);
    // The body is dropped and data set to null, so status and headers remain, with bodyTooLarge
    // telling why.
    head.rawBody.clear();
    head.data = QJsonValue::Null;
    head.bodyTooLarge = true;
    // A whole number of MiB prints as such: 4194304 gives "4 MiB", 5000000 gives "5000000 bytes".
    const QString size
        = limit % (1024 * 1024) == 0 ? QStringLiteral("%1 MiB").arg(limit / (1024 * 1024)) : QStringLiteral("%1 bytes").arg(limit);
    // The kind is unknown, but with the head attached isNetworkFailure reports false.
    return HttpError(HttpErrorKind::unknown, request, std::move(head), QStringLiteral("The server's answer is larger than %1.").arg(size));
}

// m_what holds the UTF-8 toString text, built once here.
HttpError::HttpError(HttpErrorKind kind, HttpRequest request, std::optional<HttpResponse> response, QString message,
    std::shared_ptr<const ApiException> cause)
    : m_kind(kind), m_request(std::move(request)), m_response(std::move(response)), m_message(std::move(message)),
      m_cause(std::move(cause)), m_what(toString().toUtf8())
{
}

std::optional<int> HttpError::statusCode() const
{
    if (!m_response) {
        return std::nullopt;
    }
    return m_response->statusCode;
}

QJsonValue HttpError::responseData() const
{
    return m_response ? m_response->data : QJsonValue(QJsonValue::Null);
}

bool HttpError::isNetworkFailure() const
{
    switch (m_kind) {
    case HttpErrorKind::connectTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::connectionError:
    case HttpErrorKind::connectionWait:
        return true;
    case HttpErrorKind::unknown:
        // unknown counts as a network failure only without an answer; badResponse, badCertificate
        // and cancelled never do.
        return !m_response.has_value();
    default:
        return false;
    }
}

QString HttpError::toString() const
{
    // For example "HttpError(badResponse, 404): The server answered with status 404.", with "-" in
    // place of the status when there is no answer.
    const std::optional<int> status = statusCode();
    return QStringLiteral("HttpError(") + httpErrorKindName(m_kind) + QStringLiteral(", ")
        + (status ? QString::number(*status) : QStringLiteral("-")) + QStringLiteral("): ") + m_message;
}

} // namespace rododav
