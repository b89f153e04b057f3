#include "core/router/route_redirect.h"

#include "core/container/async_value.h"
#include "core/signin/auth_state.h"

namespace rododav {

RouteAuth routeAuthOf(const AsyncValue<AuthState>& state)
{
    return RouteAuth { state.isLoading(), state.hasValue() && state.value()->isAuthenticated() };
}

QString redirect(const QString& location, RouteAuth auth)
{
    static const QString loading = QStringLiteral("/loading");
    static const QString login = QStringLiteral("/login");
    static const QString home = QStringLiteral("/");
    if (location == loading) {
        if (auth.loading) {
            return location;
        }
        return auth.signedIn ? home : login;
    }
    if (!auth.signedIn && location != login) {
        return login;
    }
    if (auth.signedIn && location == login) {
        return home;
    }
    return location;
}

} // namespace rododav
