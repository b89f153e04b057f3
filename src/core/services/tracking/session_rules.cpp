/*
 * Implements the pure session rules: elapsed and paused seconds computed from instants, and the
 * reading of failed requests. For a failure, the exception_ptr is rethrown to find an HttpError,
 * which is then classified by its status code and body text. The arithmetic helpers cut to whole
 * seconds and clamp at zero. Only _extractServerError and failureText write to the log; the other
 * error helpers just inspect.
 */
#include "core/services/tracking/session_rules.h"

#include "core/network/api_exception.h"
#include "core/network/failure_message.h"
#include "core/network/http_error.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonObject>

#include <algorithm>

namespace rododav::session_rules {

namespace {
    // Rethrows to test the exception's type. An HttpError is copied into the caller's holder, so
    // the returned pointer stays valid after the catch block. A null pointer or any other type
    // gives nullptr.
    const HttpError* asHttpError(std::exception_ptr error, std::optional<HttpError>& holder)
    {
        if (!error) {
            return nullptr;
        }
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& http) {
            holder.emplace(http);
            return &*holder;
        } catch (...) {
            return nullptr;
        }
    }

    // Strings are returned as they are and booleans as true/false. Numbers go through
    // QString::number, so 404 gives "404" but 1234567 gives "1.23457e+06". Arrays, objects, null
    // and undefined give an empty string.
    QString textOf(const QJsonValue& value)
    {
        if (value.isString()) {
            return value.toString();
        }
        if (value.isDouble()) {
            return QString::number(value.toDouble());
        }
        if (value.isBool()) {
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        }
        return {};
    }

    // The body's "message", else "error", else "msg"; or a non-empty text body.
    QString bodyText(const HttpError& error)
    {
        const QJsonValue data = error.responseData();
        if (data.isObject()) {
            const QJsonObject body = data.toObject();
            // The first key that is present and not null wins, even if textOf turns it into an
            // empty string, as it does for an array.
            for (const char* key : { "message", "error", "msg" }) {
                const QJsonValue value = body.value(QLatin1String(key));
                if (!value.isUndefined() && !value.isNull()) {
                    return textOf(value);
                }
            }
            return {};
        }
        // A body that is not an object contributes text only when it is a string.
        return data.isString() ? data.toString() : QString();
    }
} // namespace

qint64 elapsedFromEntry(const TimeEntry& entry)
{
    // For example, durationAtPause 0 with duration 90 gives 90, and durationAtPause 45 gives 45.
    return entry.durationAtPause() < 1 ? entry.duration() : entry.durationAtPause();
}

qint64 wholeSecondsBetween(const Instant& earlier, const Instant& later)
{
    // Integer division truncates toward zero: 1.9 s gives 1 and -1.9 s gives -1.
    return (later.microsecondsSinceEpoch() - earlier.microsecondsSinceEpoch()) / 1'000'000;
}

qint64 runningElapsed(const Instant& startTime, const Instant& now, qint64 pausedSeconds)
{
    // Negative paused seconds count as zero, and a start later than now gives 0. For example, 100
    // s since the start with 30 s paused gives 70.
    return std::max<qint64>(0, wholeSecondsBetween(startTime, now) - std::max<qint64>(0, pausedSeconds));
}

qint64 closedPauseSeconds(
    const Instant& pausedAt, const Instant& resumedAt, const std::optional<Instant>& idleSince, std::optional<bool> includeIdle)
{
    // The idle rule applies only when both idleSince and includeIdle are set; otherwise the whole
    // pause counts.
    if (idleSince && includeIdle) {
        // For example, with idle from t=0, a pause at t=300 and a resume at t=1500, excluding the
        // idle time adds 1500 s rather than 1200.
        return *includeIdle ? 0 : std::max<qint64>(0, wholeSecondsBetween(*idleSince, resumedAt));
    }
    return std::max<qint64>(0, wholeSecondsBetween(pausedAt, resumedAt));
}

bool _isNetworkError(std::exception_ptr error)
{
    std::optional<HttpError> holder;
    const HttpError* http = asHttpError(error, holder);
    return http && http->isNetworkFailure();
}

bool isEntryGoneError(std::exception_ptr error)
{
    std::optional<HttpError> holder;
    const HttpError* http = asHttpError(error, holder);
    // Without a status, as for a failure that got no response, the entry cannot be judged gone.
    if (!http || !http->statusCode()) {
        return false;
    }
    const int status = *http->statusCode();
    if (status == 404) {
        return true;
    }
    // Codes outside 4xx, as well as auth, timeout and rate-limit codes, never count, whatever the
    // body says; a 409, for example, goes on to the text checks.
    if (status < 400 || status > 499 || status == 401 || status == 403 || status == 408 || status == 429) {
        return false;
    }
    QStringList signs;
    if (const ApiException* api = http->apiException()) {
        // An absent API code adds an empty sign, which matches nothing.
        signs << api->code().value_or(QString()) << api->message();
    }
    const QJsonValue data = http->responseData();
    if (data.isObject()) {
        const QJsonObject body = data.toObject();
        signs << textOf(body.value(QStringLiteral("code"))) << textOf(body.value(QStringLiteral("error")))
              << textOf(body.value(QStringLiteral("message")));
    }
    // A case-insensitive substring match over every collected sign; the code "ENTRY_NOT_ACTIVE",
    // for example, matches "not_active".
    for (const QString& sign : std::as_const(signs)) {
        const QString lower = sign.toLower();
        if (lower.contains(QStringLiteral("not_active")) || lower.contains(QStringLiteral("already_stopped"))
            || lower.contains(QStringLiteral("not active")) || lower.contains(QStringLiteral("not running"))
            || lower.contains(QStringLiteral("already stopped"))) {
            return true;
        }
    }
    return false;
}

bool isActiveEntryExists(const HttpError& error)
{
    const QJsonValue data = error.responseData();
    if (!data.isObject()) {
        return false;
    }
    const QJsonObject body = data.toObject();
    // The "error" code must match exactly, including case; the message is read through textOf and
    // searched as a substring.
    if (body.value(QStringLiteral("error")).toString() == QStringLiteral("ACTIVE_ENTRY_EXISTS")) {
        return true;
    }
    return textOf(body.value(QStringLiteral("message"))).contains(QStringLiteral("already have an active time entry"));
}

QString _extractServerError(const HttpError& error)
{
    const QString text = bodyText(error);
    const std::optional<int> status = error.statusCode();
    const QString path = error.request().path;
    // The log line includes the body text, cut to 200 characters, along with the kind, status,
    // path and message.
    log::info("Rododav",
        QStringLiteral("startTimer failed: kind=%1 status=%2 path=%3 server=\"%4\" message=\"%5\"")
            .arg(httpErrorKindName(error.kind()), status ? QString::number(*status) : QStringLiteral("-"), path, text.left(200),
                error.message()));
    // Precedence runs: body text with status, then body text alone, then status with path, then a
    // text chosen by error kind. For example, the message "Project archived" with status 422 gives
    // "Project archived (HTTP 422)".
    if (!text.isEmpty() && status) {
        return text + QStringLiteral(" (HTTP ") + QString::number(*status) + QLatin1Char(')');
    }
    if (!text.isEmpty()) {
        return text;
    }
    if (status) {
        return QStringLiteral("Server error HTTP ") + QString::number(*status) + QStringLiteral(" (") + path + QLatin1Char(')');
    }
    // Reached only when there is neither body text nor a status.
    switch (error.kind()) {
    case HttpErrorKind::connectTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("Connection timed out — check your network.");
    case HttpErrorKind::connectionError:
        return QStringLiteral("Cannot reach server (") + (error.message().isEmpty() ? QStringLiteral("connection error") : error.message())
            + QStringLiteral(").");
    default:
        return error.message().isEmpty() ? QStringLiteral("Unknown network error") : error.message();
    }
}

QString failureText(std::exception_ptr error)
{
    std::optional<HttpError> holder;
    // An HttpError whose message is blank or only whitespace goes on to the generic path, as does
    // any non-HTTP failure.
    if (const HttpError* http = asHttpError(error, holder); http && !http->message().trimmed().isEmpty()) {
        return http->message();
    }
    // Plain words for a person; the technical form goes to the log.
    log::warning("Rododav", QStringLiteral("Command failed: ") + describeException(error));
    // The log receives describeException's text, while the caller receives userFacingMessage's.
    return userFacingMessage(error);
}

} // namespace rododav::session_rules
