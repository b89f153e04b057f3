#pragma once

#include "core/network/api_exception.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace rododav {

// Why a request failed. Callers decide on this (a time-out or connection
// error is "offline", a bad response carries the server's status).
enum class HttpErrorKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse, // an answer with a status outside 200..299
    cancelled,
    connectionError,
    // No connection to the origin came free in time: this process's own
    // earlier requests held them all, so the request never left. Not a
    // verdict on the server.
    connectionWait,
    unknown, // no more specific kind; may still carry an answer
};

QString httpErrorKindName(HttpErrorKind kind); // "receiveTimeout"

// The transports' message for a failure without an answer; `detail` is the
// network stack's reason, shown for connection and unclassified failures.
QString httpFailureMessage(HttpErrorKind kind, const QString& detail);

class HttpError;
// An answer whose body exceeds the request's bound: unclassified, with the
// answer's status and header (bodyTooLarge set) but none of its body.
HttpError answerTooLarge(const HttpRequest& request, HttpResponse head);

// The failure value of every client call: the request, the answer when there
// was one, the kind of failure and, from the configured client, the
// ApiException with the user-facing message as its cause.
class HttpError : public std::exception {
public:
    HttpError(HttpErrorKind kind, HttpRequest request, std::optional<HttpResponse> response, QString message,
        std::shared_ptr<const ApiException> cause = nullptr);

    HttpErrorKind kind() const { return m_kind; }
    const HttpRequest& request() const { return m_request; }
    const std::optional<HttpResponse>& response() const { return m_response; }
    std::optional<int> statusCode() const;
    QJsonValue responseData() const; // null without an answer
    const QString& message() const { return m_message; }
    // The ApiException, or nullptr for errors of plain clients.
    const ApiException* apiException() const { return m_cause.get(); }
    std::shared_ptr<const ApiException> cause() const { return m_cause; }

    // True for the failures without the server's verdict: it could not be
    // reached, or the request never left (connectionWait).
    bool isNetworkFailure() const;

    // Kind, status and message only: never headers, tokens or bodies, since
    // this text ends up in user messages and logs.
    // "HttpError(badResponse, 404): The requested resource was not found."
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    HttpErrorKind m_kind;
    HttpRequest m_request;
    std::optional<HttpResponse> m_response;
    QString m_message;
    std::shared_ptr<const ApiException> m_cause;
    QByteArray m_what;
};

} // namespace rododav
