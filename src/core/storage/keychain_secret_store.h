#pragma once

#include "core/storage/secret_store.h"

namespace rododav {

// The operating system's protected per-user credential store through
// qtkeychain (Secret Service or KWallet on Linux, Credential Manager on
// Windows). qtkeychain's plain-text fallback is never enabled: when no
// store is reachable the calls fail with SecretStoreError instead.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Talvo Rododav"));

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString secret) override;
    QCoro::Task<> remove(QString name) override;

private:
    QString m_service;
};

} // namespace rododav
