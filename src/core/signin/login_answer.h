#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace rododav {

// A sign-in answer the server sent but that cannot sign anyone in; its
// message is shown as it is.
struct LoginRefused {
    QString message;
};

// What a sign-in answer ("/auth/login") holds, read by the rules of the
// sign-in: the body or its "data" object; "accessToken" else "token",
// "refreshToken" else "refresh_token" (text when present); the user with
// `_id` filled from `id`; the organisation sent, else the only one listed,
// else the one the user names by `organizationId`; the listed ones pending
// when none is chosen and there are two or more.
struct LoginAnswer {
    QString accessToken;
    std::optional<QString> refreshToken;
    QJsonObject user;
    std::optional<QJsonObject> organization;
    QList<QJsonObject> pendingOrganizations;

    // Throws LoginRefused ("Unexpected response format", "Login succeeded
    // but missing token or user data.") and JsonTypeError (a token that is
    // not text).
    static LoginAnswer read(const QJsonValue& body);
};

// The text a failed sign-in shows for `error` (an HttpError of the sign-in
// client, a LoginRefused, or anything else).
QString loginErrorText(std::exception_ptr error);

// `object` with `_id` set from `id` when `_id` is missing or null.
QJsonObject withUnderscoreId(QJsonObject object);
// The JSON-object elements of `array`, in order.
QList<QJsonObject> jsonObjectsOf(const QJsonArray& array);
// The organisations of a "/user/organizations" answer: the body when it is a
// list, else its "organizations" (when present) or "data" list; none otherwise.
QList<QJsonObject> listedOrganizations(const QJsonValue& body);

} // namespace rododav
