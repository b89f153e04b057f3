#pragma once

#include "core/container/provider.h"
#include "core/models/device_identity.h"
#include "core/util/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace rododav {

class PreferenceStore;
class SystemInfo;

// Gives this installation its lasting identity (kept in the preferences
// `device_id` and `device_name`) and remembers per user that the server has
// trusted this device (`device_trusted_map`).
class DeviceIdentityService {
public:
    DeviceIdentityService(PreferenceStore& preferences, const SystemInfo& system);

    // Loads the identity once; later calls give the same record. Fails only
    // when the preference store cannot write.
    QCoro::Task<DeviceIdentity> load();
    bool isLoaded() const { return m_identity.has_value(); }
    // Throws std::logic_error before load() has finished.
    const DeviceIdentity& current() const;
    // current().toJson(); throws like current().
    OrderedJsonObject toJson() const;

    // Never fail: an unreadable map reads as empty.
    QCoro::Task<bool> isTrustedFor(QString userId);
    QCoro::Task<> markTrustedFor(QString userId);

    // The 16 bytes as a version-4 UUID in lower-case text.
    static QString formatUuidV4(QByteArray bytes);
    static QString newUuid();
    // "<prefix> (<host>)", else "<prefix> — <user>", else "<prefix>".
    static QString defaultDeviceName(const QString& hostname, const QString& username);

private:
    DeviceIdentity buildIdentity(bool& newId, bool& newName) const;
    QJsonObject readTrustedMap() const;

    PreferenceStore& m_preferences;
    const SystemInfo& m_system;
    std::optional<DeviceIdentity> m_identity;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // expires with the service
};

extern const Provider<DeviceIdentityService> deviceIdentityServiceProvider;

} // namespace rododav
