#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// Who is signed in, for which organisation. Immutable; the signed-out state
// is a default-constructed one.
class AuthState {
public:
    struct Fields {
        bool isAuthenticated = false;
        bool isLoading = false;
        std::optional<QString> error; // the message of the last failed sign-in
        std::optional<QJsonObject> user; // `_id` filled from `id` when the server sent only that
        std::optional<QJsonObject> organization;
        std::optional<QList<QJsonObject>> pendingOrganizations; // to choose from after sign-in

        bool operator==(const Fields&) const = default;
    };

    AuthState() = default;
    explicit AuthState(Fields fields) : m(std::move(fields)) { }

    static AuthState signedOut() { return AuthState(); }
    static AuthState signedOutWithError(QString error);
    static AuthState loading();

    bool isAuthenticated() const { return m.isAuthenticated; }
    bool isLoading() const { return m.isLoading; }
    const std::optional<QString>& error() const { return m.error; }
    const std::optional<QJsonObject>& user() const { return m.user; }
    const std::optional<QJsonObject>& organization() const { return m.organization; }
    const std::optional<QList<QJsonObject>>& pendingOrganizations() const { return m.pendingOrganizations; }

    // Derived texts; each is "" when its source is missing, null or not text.
    QString userId() const;
    QString email() const;
    QString orgId() const;
    QString organizationName() const;
    // First and last name joined by a blank, trimmed at both ends.
    QString displayName() const;

    // The same sign-in with another organisation (and user, when given); the
    // error is dropped.
    AuthState copyWith(std::optional<QJsonObject> organization, std::optional<QJsonObject> user = std::nullopt) const;
    AuthState withoutPendingOrganizations() const;

    friend bool operator==(const AuthState& a, const AuthState& b) { return a.m == b.m; }

private:
    Fields m;
};

} // namespace rododav
