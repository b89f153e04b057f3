#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/signin/auth_state.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace rododav {

class HttpClient;
class PreferenceStore;
class TokenStorage;

// Owns who is signed in and for which organisation: restores the stored
// sign-in at start, signs in, lists and switches organisations, signs out.
// Its value (`state()`) is loading until the first restore has finished and
// a value ever after; no operation throws except a failed switch.
//
// Stored: preference `user_data` (the user), preference `organization` (the
// current organisation), the two tokens in TokenStorage.
class AuthNotifier : public QObject {
    Q_OBJECT

public:
    // `client` is the configured client; sign-in goes through a plain client
    // of this notifier's own. The first restore starts at once.
    AuthNotifier(HttpClient& client, PreferenceStore& preferences, TokenStorage& tokens, QObject* parent = nullptr);
    ~AuthNotifier() override;

    AsyncValue<AuthState>& state() { return *m_state; }
    // The published state, or the signed-out state while the first restore runs.
    AuthState current() const;

    // Runs the session restore again and publishes its result.
    QCoro::Task<> build();
    QCoro::Task<> login(QString email, QString password);
    // Never fails: any failure gives the empty list.
    QCoro::Task<QList<QJsonObject>> getUserOrganizations();
    // The same list, but a failed request reaches the caller, so a view can
    // tell "none" from "could not load" (the organisation picker).
    QCoro::Task<QList<QJsonObject>> loadUserOrganizations();
    // On failure nothing changes (organisation, user and tokens stay those of
    // the previous organisation) and the error reaches the caller.
    QCoro::Task<> switchOrganization(QJsonObject organization);
    void clearPendingOrganizations();
    // Ends signed out with nothing stored, also when the server is down.
    QCoro::Task<> logout();
    QCoro::Task<> _clearStorage();
    // _clearStorage for a sign-in that ends whatever happens: a failure is
    // logged and swallowed.
    QCoro::Task<> clearStoredSignIn();

    // Awaited before a sign-out or an organisation switch reaches the server,
    // while the current tokens still hold: the session wing stops the running
    // tracking session there, so its entry ends under the organisation it
    // belongs to. A failure is logged only.
    using BeforeSessionChange = std::function<QCoro::Task<>()>;
    void setBeforeSessionChange(BeforeSessionChange hook) { m_beforeSessionChange = std::move(hook); }

    // The text a failed sign-in shows for `error`.
    static QString loginErrorText(std::exception_ptr error);

signals:
    // Hooks for whoever must let go of the session (the live-events socket).
    void signedOut();
    void organizationSwitched();

private:
    QCoro::Task<AuthState> _tryRestoreSession();
    QCoro::Task<> runBeforeSessionChange();
    void publish(AuthState state);
    // The server refused the session: the running session is handled as on
    // every sign-out, then the state is signed out at once.
    QCoro::Task<> endRefusedSession();

    HttpClient& m_client;
    std::unique_ptr<HttpClient> m_signInClient;
    PreferenceStore& m_preferences;
    TokenStorage& m_tokens;
    AsyncValue<AuthState>* m_state; // child
    BeforeSessionChange m_beforeSessionChange;
    quint64 m_refusedListener = 0;
    bool m_endingSession = false; // a sign-out (asked or refused) is under way
};

// One AuthNotifier per container over httpClientProvider, the preference
// store and TokenStorage::instance().
extern const Provider<AuthNotifier> authStateProvider;

} // namespace rododav
