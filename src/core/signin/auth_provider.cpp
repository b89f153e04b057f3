/*
 * Manages the sign-in lifecycle around an AsyncValue<AuthState>. At construction it restores the
 * stored token and user, checks them against /auth/me, and publishes signed in, restored offline,
 * or signed out. login, switchOrganization and logout call the server, then write or clear the
 * tokens and the user_data and organization preferences, then publish the new state. A refusal
 * reported by TokenStorage and an explicit logout both run the before-session-change hook first
 * and share m_endingSession, so only one sign-out runs at a time. Every coroutine holds a QPointer
 * and stops after each await if the notifier has been destroyed.
 */
#include "core/signin/auth_provider.h"

#include "core/signin/login_answer.h"

#include "core/container/container.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/network/http_error.h"
#include "core/network/plain_clients.h"
#include "core/network/token_storage.h"
#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"
#include "core/util/json_fields.h"
#include "core/util/log.h"
#include "core/util/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>

namespace rododav {

// Reads the shared HTTP client and the preference store from the container; the token storage is
// the process-wide instance.
const Provider<AuthNotifier> authStateProvider { "authStateProvider", [](Container& container) {
                                                    auto notifier = std::make_unique<AuthNotifier>(container.read(httpClientProvider),
                                                        container.read(preferenceStoreProvider), TokenStorage::instance());
                                                    return notifier;
                                                } };

namespace {
    constexpr char kComponent[] = "Auth";
    const QString kUserKey = QStringLiteral("user_data");
    const QString kOrganizationKey = QStringLiteral("organization");

    QString compactText(const QJsonObject& object)
    {
        // Compact JSON keeps the stored preference on one line; decodeObject parses it back.
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    std::optional<QJsonObject> decodeObject(const std::optional<QString>& text, const char* what)
    {
        // A missing or empty preference means nothing is stored and gives nullopt. Only text that
        // is not a JSON object throws, and _tryRestoreSession catches that and starts signed out.
        if (!text || text->isEmpty()) {
            return std::nullopt;
        }
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
        if (!document.isObject()) {
            throw JsonTypeError(QStringLiteral("The stored %1 is not a JSON object").arg(QLatin1String(what)));
        }
        return document.object();
    }

    // The /auth/me answers after which the stored sign-in is kept for an offline
    // start: the server could not be asked, or could not answer.
    bool isTransient(const HttpError& error)
    {
        if (error.isNetworkFailure()) {
            return true;
        }
        // An error that has no status and is not a network failure counts as 0, so it is not
        // transient. For example, 503 and 429 are transient and 404 is not.
        const int status = error.statusCode().value_or(0);
        return status == 408 || status == 429 || status >= 500;
    }
} // namespace

AuthNotifier::AuthNotifier(HttpClient& client, PreferenceStore& preferences, TokenStorage& tokens, QObject* parent)
    : QObject(parent), m_client(client), m_preferences(preferences), m_tokens(tokens)
{
    // Sign-in requests go through this separate client rather than m_client.
    m_signInClient = createSignInClient();
    // The AsyncValue is a child of this notifier, so Qt deletes it, and per the header the first
    // restore starts at once.
    m_state = new AsyncValue<AuthState>([this] { return _tryRestoreSession(); }, true, this);
    // The listener captures a QPointer rather than this, so a refusal reported after destruction
    // does nothing. The destructor also unregisters it by the returned id.
    m_refusedListener = m_tokens.addRefusedListener([self = QPointer<AuthNotifier>(this)] {
        if (self) {
            fireAndForget(self->endRefusedSession(), QString::fromLatin1(kComponent));
        }
    });
}

AuthNotifier::~AuthNotifier()
{
    m_tokens.removeRefusedListener(m_refusedListener);
}

QCoro::Task<> AuthNotifier::endRefusedSession()
{
    QPointer<AuthNotifier> self(this);
    // Skips when a sign-out is already under way (a logout or an earlier refusal) or when nobody
    // is signed in, so repeated refusals end the session only once.
    if (m_endingSession || !current().isAuthenticated()) {
        co_return;
    }
    m_endingSession = true;
    log::warning(kComponent, QStringLiteral("The server refused the session; signing out"));
    auto before = runBeforeSessionChange();
    // The hook runs before storage is cleared, while the tokens still exist.
    co_await std::move(before);
    if (!self) {
        co_return;
    }
    auto clear = clearStoredSignIn();
    co_await std::move(clear);
    if (!self) {
        co_return;
    }
    // Reset only on this path; if the notifier was destroyed midway, nothing reads the flag again.
    m_endingSession = false;
    publish(AuthState::signedOutWithError(QStringLiteral("Your session has expired. Please sign in again.")));
    emit signedOut();
}

AuthState AuthNotifier::current() const
{
    // value() is empty while the first restore runs, so callers see signed out rather than loading
    // during that time.
    return m_state->value().value_or(AuthState::signedOut());
}

void AuthNotifier::publish(AuthState state)
{
    m_state->setValue(std::move(state));
}

QCoro::Task<> AuthNotifier::build()
{
    return m_state->refresh();
}

QCoro::Task<AuthState> AuthNotifier::_tryRestoreSession()
{
    QPointer<AuthNotifier> self(this);
    std::optional<QString> token;
    std::optional<QJsonObject> user;
    std::optional<QJsonObject> organization;
    try {
        auto readToken = m_tokens.getAccessToken();
        // The token read and both preference decodes share one try block. Any storage error gives
        // a signed-out start without clearing anything, so a later build can still restore.
        token = co_await readToken;
        if (!self) {
            co_return AuthState::signedOut();
        }
        user = decodeObject(m_preferences.getString(kUserKey), "user");
        organization = decodeObject(m_preferences.getString(kOrganizationKey), "organization");
    } catch (const std::exception& error) {
        // Unreadable storage is not a refusal by the server: keep it.
        log::warning(kComponent, QStringLiteral("Stored sign-in unreadable: ") + QString::fromUtf8(error.what()));
        co_return AuthState::signedOut();
    }
    // A token without a stored user, or a user without a token, is not enough to restore; the
    // organisation may be missing.
    if (!token || token->isEmpty() || !user) {
        co_return AuthState::signedOut();
    }

    AuthState::Fields restored;
    restored.isAuthenticated = true;
    restored.user = user;
    restored.organization = organization;
    // The outcome is decided inside the catch blocks and acted on afterwards, because C++ does not
    // allow co_await inside an exception handler, and the refused case has to await the clearing.
    enum class Outcome { confirmed, refused, unreachable, failed } outcome = Outcome::confirmed;
    try {
        auto call = m_client.fetch(HttpRequest::get(QStringLiteral("/auth/me")));
        co_await call;
    } catch (const HttpError& error) {
        const int status = error.statusCode().value_or(0);
        // Only 401 and 403 count as refusals that clear storage. For example, 500 is transient and
        // restores offline, while 404 is a failure that starts signed out but keeps storage.
        if (status == 401 || status == 403) {
            log::info(kComponent, QStringLiteral("Stored sign-in refused by the server (%1)").arg(status));
            outcome = Outcome::refused;
        } else if (isTransient(error)) {
            log::warning(kComponent, QStringLiteral("Server not reachable; restoring the stored sign-in: ") + error.toString());
            outcome = Outcome::unreachable;
        } else {
            log::warning(kComponent, QStringLiteral("Session check failed: ") + error.toString());
            outcome = Outcome::failed;
        }
    } catch (const std::exception& error) {
        log::warning(kComponent, QStringLiteral("Session check failed: ") + QString::fromUtf8(error.what()));
        outcome = Outcome::failed;
    }
    if (!self) {
        co_return AuthState::signedOut();
    }
    // failed falls through to the final signed-out return without clearing, so a later build can
    // retry with the same stored sign-in.
    switch (outcome) {
    case Outcome::confirmed:
    case Outcome::unreachable: // start offline as the stored user, so queued work survives
        co_return AuthState(restored);
    case Outcome::refused: {
        auto clear = clearStoredSignIn();
        co_await std::move(clear);
        co_return AuthState::signedOut();
    }
    case Outcome::failed:
        break;
    }
    co_return AuthState::signedOut();
}

QString AuthNotifier::loginErrorText(std::exception_ptr error)
{
    return rododav::loginErrorText(std::move(error));
}

QCoro::Task<> AuthNotifier::login(QString email, QString password)
{
    QPointer<AuthNotifier> self(this);
    // loading is published first so views can show progress. Every later exit publishes either the
    // signed-in state or an error, except when the notifier has been destroyed.
    publish(AuthState::loading());
    std::exception_ptr failure;
    try {
        OrderedJsonObject body;
        // OrderedJsonObject keeps the fields in insertion order in the request body.
        body.insert(QStringLiteral("email"), email)
            .insert(QStringLiteral("password"), password)
            .insert(QStringLiteral("deviceType"), QStringLiteral("desktop"));
        HttpRequest request = HttpRequest::post(QStringLiteral("/auth/login"));
        request.withJson(body);
        auto call = m_signInClient->fetch(std::move(request));
        const HttpResponse response = co_await call;
        if (!self) {
            co_return;
        }
        const LoginAnswer answer = LoginAnswer::read(response.data);
        // Order: tokens first, then the user, then the organisation only when the answer includes
        // one.
        auto save = m_tokens.saveTokens(answer.accessToken, answer.refreshToken);
        co_await save;
        if (!self) {
            co_return;
        }
        auto storeUser = m_preferences.setString(kUserKey, compactText(answer.user));
        co_await storeUser;
        if (answer.organization) {
            auto storeOrganization = m_preferences.setString(kOrganizationKey, compactText(*answer.organization));
            co_await storeOrganization;
        }
        if (!self) {
            co_return;
        }
        AuthState::Fields signedIn;
        signedIn.isAuthenticated = true;
        signedIn.user = answer.user;
        signedIn.organization = answer.organization;
        // pendingOrganizations stays unset when the list is empty, so clearPendingOrganizations
        // and views only need to test whether it is present.
        if (!answer.pendingOrganizations.isEmpty()) {
            signedIn.pendingOrganizations = answer.pendingOrganizations;
        }
        publish(AuthState(std::move(signedIn)));
        co_return;
    } catch (...) {
        // Any exception is captured; the error text is built outside the handler, after the
        // liveness check.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    publish(AuthState::signedOutWithError(loginErrorText(failure)));
}

QCoro::Task<QList<QJsonObject>> AuthNotifier::getUserOrganizations()
{
    try {
        auto load = loadUserOrganizations();
        // Awaiting inside the try block lets request errors be turned into the empty list below.
        co_return co_await load;
    } catch (const std::exception& error) {
        log::warning(kComponent, QStringLiteral("Could not list organisations: ") + QString::fromUtf8(error.what()));
    }
    co_return QList<QJsonObject>();
}

QCoro::Task<QList<QJsonObject>> AuthNotifier::loadUserOrganizations()
{
    auto call = m_client.fetch(HttpRequest::get(QStringLiteral("/user/organizations")));
    const HttpResponse response = co_await call;
    // Any error from the request or from listedOrganizations propagates to the caller.
    co_return listedOrganizations(response.data);
}

QCoro::Task<> AuthNotifier::runBeforeSessionChange()
{
    // With no hook set, sign-out and switch go straight on.
    if (!m_beforeSessionChange) {
        co_return;
    }
    try {
        auto hook = m_beforeSessionChange();
        co_await std::move(hook);
    } catch (const std::exception& error) {
        log::warning(kComponent, QStringLiteral("Ending the running session first failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> AuthNotifier::switchOrganization(QJsonObject organization)
{
    QPointer<AuthNotifier> self(this);
    auto before = runBeforeSessionChange();
    co_await std::move(before);
    if (!self) {
        co_return;
    }
    // The body's organizationId is read from _id of the object returned by withUnderscoreId; the
    // same object is stored and published below.
    const QJsonObject chosen = withUnderscoreId(organization);
    OrderedJsonObject body;
    body.insert(QStringLiteral("organizationId"), chosen.value(QStringLiteral("_id")));
    HttpRequest request = HttpRequest::post(QStringLiteral("/user/organizations/switch"));
    request.withJson(body);
    // Until the new tokens are stored every failure leaves the previous
    // organisation, user and tokens in place and reaches the caller.
    auto call = m_client.fetch(std::move(request));
    const HttpResponse response = co_await call;
    if (!self) {
        co_return;
    }
    // A body that is not an object is read as empty. That gives no tokens and no user, so only the
    // organization preference and the state change.
    const QJsonObject answer = response.data.isObject() ? response.data.toObject() : QJsonObject();
    const std::optional<QString> access = json::optionalString(answer, QStringLiteral("accessToken"));
    // The refresh token is read only when an access token came back, and it is passed to
    // saveTokens even when it is nullopt.
    const std::optional<QString> refresh = access ? json::optionalString(answer, QStringLiteral("refreshToken")) : std::nullopt;
    std::optional<QJsonObject> user;
    if (answer.value(QStringLiteral("user")).isObject()) {
        user = withUnderscoreId(answer.value(QStringLiteral("user")).toObject());
    }
    if (access) {
        auto save = m_tokens.saveTokens(*access, refresh);
        co_await save;
        if (!self) {
            co_return;
        }
    }

    // The server now acts for the new organisation: publish it even if the
    // preferences cannot be written, and report that failure afterwards.
    std::exception_ptr storeFailure;
    try {
        if (user) {
            auto storeUser = m_preferences.setString(kUserKey, compactText(*user));
            co_await storeUser;
        }
        auto storeOrganization = m_preferences.setString(kOrganizationKey, compactText(chosen));
        co_await storeOrganization;
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // copyWith keeps the current user when the answer had none; the organisation is always the
    // chosen one.
    publish(current().copyWith(chosen, user));
    emit organizationSwitched();
    if (storeFailure) {
        // Rethrown after publishing, so the caller learns of the storage failure even though the
        // switch has taken effect.
        std::rethrow_exception(storeFailure);
    }
}

void AuthNotifier::clearPendingOrganizations()
{
    const AuthState state = current();
    // Publishes only when there is something to clear, so views are not refreshed for nothing.
    if (state.pendingOrganizations()) {
        publish(state.withoutPendingOrganizations());
    }
}

QCoro::Task<> AuthNotifier::clearStoredSignIn()
{
    try {
        auto clear = _clearStorage();
        co_await clear;
    } catch (const std::exception& error) {
        log::error(kComponent, QStringLiteral("Could not clear the stored sign-in: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> AuthNotifier::_clearStorage()
{
    // The preferences are removed even if clearing the tokens threw. The token error is rethrown
    // afterwards, so both stores are attempted.
    std::exception_ptr failure;
    try {
        auto clear = m_tokens.clearTokens();
        co_await clear;
    } catch (...) {
        failure = std::current_exception();
    }
    auto remove = m_preferences.removeKeys(QStringList { kUserKey, kOrganizationKey });
    co_await remove;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AuthNotifier::logout()
{
    QPointer<AuthNotifier> self(this);
    // Set before the first await, so a refusal arriving meanwhile does not start a second
    // sign-out. The scope guard resets the flag on every exit while the notifier still exists.
    m_endingSession = true;
    const auto done = qScopeGuard([self] {
        if (self) {
            self->m_endingSession = false;
        }
    });
    auto before = runBeforeSessionChange();
    co_await std::move(before);
    if (!self) {
        co_return;
    }
    try {
        // A failed server call is only logged, so sign-out always continues locally.
        auto call = m_client.fetch(HttpRequest::post(QStringLiteral("/auth/logout")));
        co_await call;
    } catch (const std::exception& error) {
        log::info(kComponent, QStringLiteral("Sign-out not confirmed by the server: ") + QString::fromUtf8(error.what()));
    }
    if (!self) {
        co_return;
    }
    auto clear = clearStoredSignIn();
    co_await std::move(clear);
    if (!self) {
        co_return;
    }
    // Published after clearing, so anything reacting to signedOut finds no stored sign-in.
    publish(AuthState::signedOut());
    emit signedOut();
}

} // namespace rododav
