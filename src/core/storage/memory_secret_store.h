#pragma once

#include "core/storage/secret_store.h"

#include <QHash>

namespace rododav {

// Keeps secrets in this process only: for tests, and for the run when the
// operating system's credential store cannot be reached.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString secret) override;
    QCoro::Task<> remove(QString name) override;

    bool contains(const QString& name) const { return m_secrets.contains(name); }

private:
    QHash<QString, QString> m_secrets;
};

} // namespace rododav
