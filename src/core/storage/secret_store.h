#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace rododav {

// Raised when the credential store cannot do what was asked (no store
// running, access denied, ...). A missing entry is not an error.
class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A store of small secrets by name, such as the session tokens.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    virtual QCoro::Task<> write(QString name, QString secret) = 0;
    virtual QCoro::Task<> remove(QString name) = 0; // removing a missing entry succeeds
};

} // namespace rododav
