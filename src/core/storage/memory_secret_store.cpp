/*
 * Holds secrets in a hash keyed by name; every call completes at once, read gives nothing for an
 * unknown name, write replaces any earlier secret under that name, and remove ignores unknown
 * names.
 */
#include "core/storage/memory_secret_store.h"

namespace rododav {

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString name)
{
    const auto it = m_secrets.constFind(name);
    if (it == m_secrets.constEnd()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<> MemorySecretStore::write(QString name, QString secret)
{
    m_secrets.insert(name, secret);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString name)
{
    m_secrets.remove(name);
    co_return;
}

} // namespace rododav
