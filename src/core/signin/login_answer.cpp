/*
 * Turns the server's sign-in and organisation-list answers into plain values, and failed sign-ins
 * into text to show. LoginAnswer::read unwraps an optional "data" object, picks the tokens and the
 * user, then settles the organisation: the one sent, else a single listed one, else one built from
 * the user's organizationId. The list is left pending only when none is settled. loginErrorText
 * rethrows the captured exception and prefers, in order, a refused answer's message, the server's
 * own message, a status-based text, a connection text and the error's own message.
 */
#include "core/signin/login_answer.h"

#include "core/network/http_error.h"
#include "core/util/json_fields.h"
#include "core/util/ordered_json.h"

namespace rododav {

namespace {
    bool present(const QJsonValue& value)
    {
        // Missing keys come back as undefined and JSON nulls as null, so both count as absent.
        return !value.isNull() && !value.isUndefined();
    }

    std::optional<QString> firstText(const QJsonObject& answer, const char* key, const char* alias)
    {
        std::optional<QString> text = json::optionalString(answer, QLatin1String(key));
        // The alias is consulted only when the first key yields nothing, so a body holding both
        // "accessToken" and "token" uses "accessToken".
        return text ? text : json::optionalString(answer, QLatin1String(alias));
    }

    // Any JSON value as text; empty for null or missing.
    QString jsonValueText(const QJsonValue& value)
    {
        if (!present(value)) {
            return QString();
        }
        // Non-string values such as a number or an object are rendered as their JSON text rather
        // than dropped.
        return value.isString() ? value.toString() : QString::fromUtf8(toJsonText(value));
    }
} // namespace

QJsonObject withUnderscoreId(QJsonObject object)
{
    // A present `_id` is never overwritten; for example {id: 7} becomes {id: 7, _id: 7}, while
    // {_id: 3, id: 7} is returned unchanged.
    if (!present(object.value(QStringLiteral("_id"))) && present(object.value(QStringLiteral("id")))) {
        object.insert(QStringLiteral("_id"), object.value(QStringLiteral("id")));
    }
    return object;
}

QList<QJsonObject> jsonObjectsOf(const QJsonArray& array)
{
    QList<QJsonObject> objects;
    for (const QJsonValue& value : array) {
        // Non-object elements such as strings or nulls are skipped silently, so the result can be
        // shorter than the array.
        if (value.isObject()) {
            objects.append(value.toObject());
        }
    }
    return objects;
}

QList<QJsonObject> listedOrganizations(const QJsonValue& body)
{
    if (body.isArray()) {
        return jsonObjectsOf(body.toArray());
    }
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        const QJsonValue organizations = object.value(QStringLiteral("organizations"));
        // "data" is looked at only when "organizations" is absent or null; an "organizations"
        // value that is present but not a list yields an empty result.
        const QJsonValue listed = present(organizations) ? organizations : object.value(QStringLiteral("data"));
        if (listed.isArray()) {
            return jsonObjectsOf(listed.toArray());
        }
    }
    return {};
}

LoginAnswer LoginAnswer::read(const QJsonValue& body)
{
    if (!body.isObject()) {
        throw LoginRefused { QStringLiteral("Unexpected response format") };
    }
    QJsonObject answer = body.toObject();
    // Servers that wrap the payload in a "data" object are read from inside it; any other "data"
    // value leaves the outer body in use.
    if (answer.value(QStringLiteral("data")).isObject()) {
        answer = answer.value(QStringLiteral("data")).toObject();
    }
    const std::optional<QString> access = firstText(answer, "accessToken", "token");
    const std::optional<QString> refresh = firstText(answer, "refreshToken", "refresh_token");
    const QJsonValue user = answer.value(QStringLiteral("user"));
    const QJsonValue listed = answer.value(QStringLiteral("organizations"));
    const QList<QJsonObject> organizations = listed.isArray() ? jsonObjectsOf(listed.toArray()) : QList<QJsonObject>();

    std::optional<QJsonObject> organization;
    if (answer.value(QStringLiteral("organization")).isObject()) {
        organization = answer.value(QStringLiteral("organization")).toObject();
    } else if (organizations.size() == 1) {
        organization = organizations.constFirst();
    }
    // The organisation is worked out before this check, but nothing is returned unless an access
    // token and a user object are both present.
    if (!access || !user.isObject()) {
        throw LoginRefused { QStringLiteral("Login succeeded but missing token or user data.") };
    }

    LoginAnswer result;
    result.accessToken = *access;
    result.refreshToken = refresh;
    result.user = withUnderscoreId(user.toObject());
    // Only when neither a sent nor a single listed organisation exists; the built object carries
    // "_id" from organizationId and "name" from organizationName, or "" when that is absent or
    // null.
    if (!organization && present(result.user.value(QStringLiteral("organizationId")))) {
        const QJsonValue name = result.user.value(QStringLiteral("organizationName"));
        organization = QJsonObject { { QStringLiteral("_id"), result.user.value(QStringLiteral("organizationId")) },
            { QStringLiteral("name"), present(name) ? name : QJsonValue(QString()) } };
    }
    result.organization = organization;
    // For example three listed organisations, none sent and no organizationId give three pending
    // entries; if the user does name an organizationId, the built organisation wins and nothing is
    // pending.
    if (!organization && organizations.size() >= 2) {
        result.pendingOrganizations = organizations;
    }
    return result;
}

QString loginErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LoginRefused& refused) {
        return refused.message;
    } catch (const HttpError& failure) {
        const QJsonValue body = failure.responseData();
        if (body.isObject()) {
            const QJsonObject object = body.toObject();
            const QJsonValue message = object.value(QStringLiteral("message"));
            // "error" is used only when "message" is absent or null; an empty text falls through
            // to the status-code texts below.
            const QString text = jsonValueText(present(message) ? message : object.value(QStringLiteral("error")));
            if (!text.isEmpty()) {
                return text;
            }
        }
        // A failure without a status code maps to 0 and so goes on to the connection-kind texts.
        switch (failure.statusCode().value_or(0)) {
        case 400:
        case 401:
            return QStringLiteral("Invalid email or password.");
        case 403:
            return QStringLiteral("This account is not allowed to sign in.");
        case 429:
            return QStringLiteral("Too many attempts. Please try again in a moment.");
        default:
            break;
        }
        switch (failure.kind()) {
        case HttpErrorKind::connectTimeout:
        case HttpErrorKind::receiveTimeout:
        case HttpErrorKind::connectionError:
            return QStringLiteral("Could not reach the server. Check your connection.");
        default:
            break;
        }
        // The generic text is used only when the error carries no message of its own.
        return failure.message().isEmpty() ? QStringLiteral("Login failed.") : failure.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Login failed.");
    }
}

} // namespace rododav
