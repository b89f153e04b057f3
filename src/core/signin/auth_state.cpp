/*
 * Implements AuthState's named states and its accessors. The accessors read text fields from the
 * optional user and organisation JSON objects and return an empty string when the object is absent
 * or the value is not a string.
 */
#include "core/signin/auth_state.h"

namespace rododav {

namespace {
    QString textOf(const std::optional<QJsonObject>& object, const QString& key)
    {
        if (!object) {
            return QString();
        }
        const QJsonValue value = object->value(key);
        return value.isString() ? value.toString() : QString();
    }
} // namespace

AuthState AuthState::signedOutWithError(QString error)
{
    Fields fields;
    fields.error = std::move(error);
    return AuthState(std::move(fields));
}

AuthState AuthState::loading()
{
    Fields fields;
    fields.isLoading = true;
    return AuthState(std::move(fields));
}

QString AuthState::userId() const
{
    return textOf(m.user, QStringLiteral("_id"));
}
QString AuthState::email() const
{
    return textOf(m.user, QStringLiteral("email"));
}
QString AuthState::orgId() const
{
    return textOf(m.organization, QStringLiteral("_id"));
}
QString AuthState::organizationName() const
{
    return textOf(m.organization, QStringLiteral("name"));
}

QString AuthState::displayName() const
{
    // The two names are joined with a space and then trimmed. For example, firstName "X" with no
    // lastName gives "X", and neither gives an empty string.
    return (textOf(m.user, QStringLiteral("firstName")) + QLatin1Char(' ') + textOf(m.user, QStringLiteral("lastName"))).trimmed();
}

AuthState AuthState::copyWith(std::optional<QJsonObject> organization, std::optional<QJsonObject> user) const
{
    // Field by field (no error): copying and then resetting the optional text
    // trips g++ 12's maybe-uninitialized warning.
    Fields fields;
    fields.isAuthenticated = m.isAuthenticated;
    fields.isLoading = m.isLoading;
    // A nullopt user keeps the current one, but organization is replaced even by nullopt.
    fields.user = user ? std::move(user) : m.user;
    fields.organization = std::move(organization);
    fields.pendingOrganizations = m.pendingOrganizations;
    return AuthState(std::move(fields));
}

AuthState AuthState::withoutPendingOrganizations() const
{
    Fields fields = m;
    // Every other field, including any error, is kept as it is.
    fields.pendingOrganizations.reset();
    return AuthState(std::move(fields));
}

} // namespace rododav
