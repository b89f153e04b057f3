#pragma once

#include "core/storage/secret_store.h"

#include <QCoroTask>
#include <QString>

#include <functional>

#include <memory>
#include <optional>

namespace rododav {

// The two session tokens, `access_token` and `refresh_token`, in the
// operating system's protected credential store. Everything reads and
// writes them through here (the HTTP client, the sign-in state, the live
// events client).
//
// When the credential store cannot be reached, the failure is logged once
// and the tokens live in memory for the rest of the run: a session is never
// written anywhere in clear text.
class TokenStorage {
public:
    static constexpr const char* accessTokenName = "access_token";
    static constexpr const char* refreshTokenName = "refresh_token";

    // The process-wide storage over the operating system's credential store.
    static TokenStorage& instance();

    explicit TokenStorage(std::unique_ptr<SecretStore> store);
    ~TokenStorage();
    TokenStorage(const TokenStorage&) = delete;
    TokenStorage& operator=(const TokenStorage&) = delete;

    // Writes the access token; the refresh token only when one is given.
    QCoro::Task<> saveTokens(QString accessToken, std::optional<QString> refreshToken = std::nullopt);
    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<std::optional<QString>> getRefreshToken();
    QCoro::Task<> clearTokens();
    // The server refused the session (its refresh, or a request repeated with
    // a fresh token): the tokens are cleared and every listener is told, so
    // the sign-in state can end the session at once.
    QCoro::Task<> clearRefusedTokens();
    using Listener = std::function<void()>;
    quint64 addRefusedListener(Listener listener);
    void removeRefusedListener(quint64 id);

    // Swaps the backing store (tests use a MemorySecretStore) and forgets
    // what was read before.
    void replaceSecretStore(std::unique_ptr<SecretStore> store);
    // True once the credential store failed and the tokens are kept in memory.
    bool isKeptInMemoryOnly() const;

private:
    struct State;
    static QCoro::Task<std::optional<QString>> read(std::shared_ptr<State> state, QString name);
    static QCoro::Task<> write(std::shared_ptr<State> state, QString name, std::optional<QString> value);

    // Shared with running calls, so a call outlives a swap of the store.
    std::shared_ptr<State> m_state;
};

} // namespace rododav
