/*
 * Turns each HttpError into one carrying an ApiException with a user-facing message, keeping the
 * original kind, request and response. Transport kinds get fixed texts. badResponse and unknown
 * fall through to the answer: first its too-large flag, then the message/error and code/errorCode
 * entries of a JSON object body, then a short string body, and last a text chosen by status.
 */
#include "core/network/error_mapping_interceptor.h"

#include <QJsonObject>

namespace rododav {

namespace {
    // The first of `key` and `fallbackKey` that is present and not null,
    // counted only when it is non-empty text.
    std::optional<QString> textEntry(const QJsonObject& body, const QString& key, const QString& fallbackKey)
    {
        // Only a missing or null key falls back: {"message": 5, "error": "x"} yields nothing.
        QJsonValue value = body.value(key);
        if (value.isUndefined() || value.isNull()) {
            value = body.value(fallbackKey);
        }
        if (value.isString() && !value.toString().isEmpty()) {
            return value.toString();
        }
        return std::nullopt;
    }
} // namespace

QCoro::Task<ErrorStep> ErrorMappingInterceptor::onError(HttpError error)
{
    // The cause is shared and const so the rejected error carries it along; its message also
    // becomes the error's own.
    auto cause = std::make_shared<const ApiException>(_toApiException(error));
    const QString message = cause->message();
    co_return ErrorStep::reject(HttpError(error.kind(), error.request(), error.response(), message, cause));
}

ApiException ErrorMappingInterceptor::_toApiException(const HttpError& error)
{
    const std::optional<int> status = error.statusCode();
    switch (error.kind()) {
    case HttpErrorKind::connectTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
        return ApiException(QStringLiteral("The request timed out. Check your connection and retry."), status);
    case HttpErrorKind::badCertificate:
        return ApiException(QStringLiteral("Server certificate could not be validated."), status);
    case HttpErrorKind::cancelled:
        return ApiException(QStringLiteral("Request was cancelled."), status);
    case HttpErrorKind::connectionError:
        return ApiException(QStringLiteral("Unable to reach the server. You appear to be offline."), status);
    case HttpErrorKind::connectionWait:
        return ApiException(
            QStringLiteral("The app is still waiting for its earlier requests to the server. Please retry in a moment."), status);
    case HttpErrorKind::badResponse:
    case HttpErrorKind::unknown:
        break;
    }

    // Checked before the body, so a too-large answer never shows text from its body.
    if (error.response() && error.response()->bodyTooLarge) {
        return ApiException(QStringLiteral("The server's answer was too large to read."), status);
    }
    std::optional<QString> message;
    std::optional<QString> code;
    const QJsonValue body = error.responseData();
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        message = textEntry(object, QStringLiteral("message"), QStringLiteral("error"));
        code = textEntry(object, QStringLiteral("code"), QStringLiteral("errorCode"));
    } else if (body.isString()) {
        const QString text = body.toString();
        // Plain text counts only at 1 to 499 characters; a longer page falls back to the status
        // text.
        if (!text.isEmpty() && text.size() < 500) {
            message = text;
        }
    }
    // A 404 with body {"code":"gone"} keeps code "gone" and gets the 404 text.
    return ApiException(message.value_or(_defaultMessageForStatus(status)), status, code);
}

QString ErrorMappingInterceptor::_defaultMessageForStatus(std::optional<int> status)
{
    if (!status) {
        return QStringLiteral("An unexpected error occurred.");
    }
    switch (*status) {
    case 400:
        return QStringLiteral("The request was invalid.");
    case 401:
        return QStringLiteral("Your session has expired. Please sign in again.");
    case 403:
        return QStringLiteral("You do not have permission to perform this action.");
    case 404:
        return QStringLiteral("The requested resource was not found.");
    case 409:
        return QStringLiteral("This action conflicts with the current state.");
    case 423:
        return QStringLiteral("This workspace is currently frozen.");
    case 429:
        return QStringLiteral("Too many requests. Please slow down and retry.");
    default:
        break;
    }
    // Unlisted codes below 500 show their number, as in "Request failed with status 418."; 500 and
    // above share one text.
    if (*status < 500) {
        return QStringLiteral("Request failed with status %1.").arg(*status);
    }
    return QStringLiteral("The server encountered an error. Please retry shortly.");
}

} // namespace rododav
