#pragma once

#include <QString>

namespace rododav {

class AuthState;
template <class T> class AsyncValue;

// What the redirect knows of the sign-in state.
struct RouteAuth {
    bool loading = true; // the state is (re)loading
    bool signedIn = false; // it holds a value and isAuthenticated
    bool operator==(const RouteAuth&) const = default;
};

RouteAuth routeAuthOf(const AsyncValue<AuthState>& state);

// Where a navigation to `location` (a matched path, no query) ends: the
// location itself to stay, or the page to go to instead.
QString redirect(const QString& location, RouteAuth auth);

} // namespace rododav
