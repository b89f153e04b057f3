/*
 * Keeps the two session tokens in a SecretStore behind a cache, and switches to an in-memory store
 * when the credential store throws. All mutable data lives in a shared State. Each coroutine
 * copies the shared_ptr before awaiting, so a running call keeps the State it began with even
 * after replaceSecretStore installs a new one. Writes update the cache and a per-name generation
 * before touching the store. Reads compare that generation after their await, so a read that raced
 * a write leaves the written value in place. Clearing refused tokens performs the same writes and
 * then calls every registered listener.
 */
#include "core/network/token_storage.h"

#include "core/storage/keychain_secret_store.h"
#include "core/storage/memory_secret_store.h"
#include "core/util/log.h"

#include <QHash>

#include <map>
#include <vector>

namespace rododav {

namespace {
    constexpr const char* kComponent = "TokenStorage";
}

struct TokenStorage::State {
    std::shared_ptr<SecretStore> store;
    bool memoryOnly = false;
    // What is known to be stored (nullopt: known to be absent). Reads of the
    // credential store can be slow or prompt the user, and every request
    // reads the access token.
    QHash<QString, std::optional<QString>> known;
    // Bumped by every write, so a read that started before it cannot put
    // the old value back.
    QHash<QString, quint64> generation;
    std::map<quint64, Listener> refusedListeners;
    quint64 nextListener = 1;

    // Switches at most once per State, so later failures leave the memory store in place. The new
    // store starts empty; values from the failed store survive only where known caches them.
    void fallBackToMemory(const SecretStoreError& error)
    {
        if (memoryOnly) {
            return;
        }
        log::warning(kComponent,
            QStringLiteral("Credential store unavailable (%1); the session is kept in memory for this run").arg(error.message()));
        auto memory = std::make_shared<MemorySecretStore>();
        store = memory;
        memoryOnly = true;
    }
};

TokenStorage& TokenStorage::instance()
{
    // Constructed on first use and kept until the process exits.
    static TokenStorage storage(std::make_unique<KeychainSecretStore>());
    return storage;
}

TokenStorage::TokenStorage(std::unique_ptr<SecretStore> store) : m_state(std::make_shared<State>())
{
    m_state->store = std::move(store);
}

TokenStorage::~TokenStorage() = default;

void TokenStorage::replaceSecretStore(std::unique_ptr<SecretStore> store)
{
    // A fresh State drops the cache, the generations, the listeners and the memory-only flag;
    // calls still running keep the old State.
    m_state = std::make_shared<State>();
    m_state->store = std::move(store);
}

bool TokenStorage::isKeptInMemoryOnly() const
{
    return m_state->memoryOnly;
}

QCoro::Task<> TokenStorage::saveTokens(QString accessToken, std::optional<QString> refreshToken)
{
    auto state = m_state;
    auto access = write(state, QString::fromLatin1(accessTokenName), accessToken);
    // The access token is written and awaited before the refresh token, so the two writes never
    // overlap.
    co_await std::move(access);
    if (refreshToken) {
        auto refresh = write(state, QString::fromLatin1(refreshTokenName), *refreshToken);
        co_await std::move(refresh);
    }
}

QCoro::Task<std::optional<QString>> TokenStorage::getAccessToken()
{
    return read(m_state, QString::fromLatin1(accessTokenName));
}

QCoro::Task<std::optional<QString>> TokenStorage::getRefreshToken()
{
    return read(m_state, QString::fromLatin1(refreshTokenName));
}

QCoro::Task<> TokenStorage::clearTokens()
{
    auto state = m_state;
    auto access = write(state, QString::fromLatin1(accessTokenName), std::nullopt);
    co_await std::move(access);
    auto refresh = write(state, QString::fromLatin1(refreshTokenName), std::nullopt);
    co_await std::move(refresh);
}

QCoro::Task<> TokenStorage::clearRefusedTokens()
{
    auto state = m_state;
    auto clearing = clearTokens();
    co_await std::move(clearing);
    // Copied first: a listener may remove itself.
    std::vector<Listener> listeners;
    // std::map iterates in id order, so listeners run in the order they were added.
    for (const auto& [id, listener] : state->refusedListeners) {
        listeners.push_back(listener);
    }
    for (const Listener& listener : listeners) {
        if (listener) {
            listener();
        }
    }
}

quint64 TokenStorage::addRefusedListener(Listener listener)
{
    // Ids start at 1 and are never reused within one State.
    const quint64 id = m_state->nextListener++;
    m_state->refusedListeners.emplace(id, std::move(listener));
    return id;
}

void TokenStorage::removeRefusedListener(quint64 id)
{
    m_state->refusedListeners.erase(id);
}

QCoro::Task<std::optional<QString>> TokenStorage::read(std::shared_ptr<State> state, QString name)
{
    const auto known = state->known.constFind(name);
    if (known != state->known.constEnd()) {
        // A cached nullopt counts as well: a name known to be absent is not read from the store
        // again.
        co_return *known;
    }
    const quint64 generation = state->generation.value(name);
    std::optional<QString> value;
    std::optional<SecretStoreError> failure;
    try {
        auto store = state->store;
        auto reading = store->read(name);
        value = co_await std::move(reading);
    } catch (const SecretStoreError& error) {
        failure.emplace(error);
    }
    if (failure) {
        state->fallBackToMemory(*failure);
        // After a failed read, the answer is whatever a write cached in the meantime, or absent;
        // the new memory store is not asked.
        co_return state->known.value(name, std::nullopt);
    }
    // When a write happened during the await, its cached value stays and wins over what the store
    // returned.
    if (state->generation.value(name) == generation) {
        state->known.insert(name, value);
    }
    // Returns the cache entry, which holds the newer write's value when one raced this read.
    co_return state->known.value(name, value);
}

QCoro::Task<> TokenStorage::write(std::shared_ptr<State> state, QString name, std::optional<QString> value)
{
    // Cache and generation change before the first await, so any read starting later sees the new
    // value at once, even while the store write is slow or failing.
    state->generation[name] += 1;
    state->known.insert(name, value);
    std::optional<SecretStoreError> failure;
    try {
        auto store = state->store;
        // A nullopt value removes the entry from the store instead of writing an empty one.
        auto writing = value ? store->write(name, *value) : store->remove(name);
        co_await std::move(writing);
    } catch (const SecretStoreError& error) {
        failure.emplace(error);
    }
    if (failure) {
        // fallBackToMemory replaced state->store, so the store taken below is the memory one.
        state->fallBackToMemory(*failure);
        // The memory store cannot fail; it holds the value for the run.
        auto store = state->store;
        auto writing = value ? store->write(name, *value) : store->remove(name);
        co_await std::move(writing);
    }
}

} // namespace rododav
