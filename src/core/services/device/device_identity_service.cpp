#include "core/services/device/device_identity_service.h"

#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/platform/system_info/system_info.h"
#include "core/storage/preference_store.h"
#include "core/util/log.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <stdexcept>

namespace rododav {

namespace {
    constexpr char kComponent[] = "DeviceIdentity";
    const QString kDeviceIdKey = QStringLiteral("device_id");
    const QString kDeviceNameKey = QStringLiteral("device_name");
    const QString kTrustedMapKey = QStringLiteral("device_trusted_map");
    const QString kUnknownHost = QStringLiteral("unknown-host");
} // namespace

const Provider<DeviceIdentityService> deviceIdentityServiceProvider { "deviceIdentityServiceProvider",
    [](Container& container) {
        return std::make_unique<DeviceIdentityService>(container.read(preferenceStoreProvider), container.read(systemInfoProvider));
    } };

DeviceIdentityService::DeviceIdentityService(PreferenceStore& preferences, const SystemInfo& system)
    : m_preferences(preferences), m_system(system)
{
}

QCoro::Task<DeviceIdentity> DeviceIdentityService::load()
{
    if (m_identity) {
        co_return DeviceIdentity(*m_identity); // a copy: see the co_return trap in docs/architecture.md
    }
    // Built outside the coroutine frame (g++ 12 mishandles braced temporaries
    // there). Reads and in-memory writes of the store happen before the first
    // suspension, so a second load started meanwhile sees the same id and name.
    bool newId = false;
    bool newName = false;
    const DeviceIdentity identity = buildIdentity(newId, newName);
    // The service may be gone when a write resumes us (a test or the app
    // ending meanwhile): only the weak token may be read then.
    const std::weak_ptr<int> alive = m_alive;
    if (newId) {
        co_await m_preferences.setString(kDeviceIdKey, identity.id());
    }
    if (newName && !alive.expired()) {
        co_await m_preferences.setString(kDeviceNameKey, identity.name());
    }
    if (alive.expired()) {
        co_return DeviceIdentity(identity);
    }
    if (!m_identity) {
        m_identity = identity;
    }
    co_return DeviceIdentity(*m_identity);
}

DeviceIdentity DeviceIdentityService::buildIdentity(bool& newId, bool& newName) const
{
    DeviceIdentity::Fields fields;
    fields.id = m_preferences.getString(kDeviceIdKey).value_or(QString());
    newId = fields.id.isEmpty();
    if (newId) {
        fields.id = newUuid();
    }
    fields.hostname = m_system.hostName().value_or(kUnknownHost);
    fields.username = m_system.userName({ QStringLiteral("USER"), QStringLiteral("USERNAME") }, QStringLiteral("unknown"));
    fields.name = m_preferences.getString(kDeviceNameKey).value_or(QString());
    newName = fields.name.isEmpty();
    if (newName) {
        fields.name = defaultDeviceName(fields.hostname, fields.username);
    }
    fields.platform = platformLabel();
    fields.osVersion = m_system.osVersion();
    fields.appVersion = appVersion();
    return DeviceIdentity(std::move(fields));
}

const DeviceIdentity& DeviceIdentityService::current() const
{
    if (!m_identity) {
        throw std::logic_error(
            "DeviceIdentityService.current accessed before load(). Call await deviceIdentityServiceProvider.load() during app boot.");
    }
    return *m_identity;
}

OrderedJsonObject DeviceIdentityService::toJson() const
{
    return current().toJson();
}

QJsonObject DeviceIdentityService::readTrustedMap() const
{
    if (!m_preferences.contains(kTrustedMapKey)) {
        return {};
    }
    const auto text = m_preferences.getString(kTrustedMapKey);
    if (!text) {
        log::warning(kComponent, QStringLiteral("Failed to read trusted map: the stored value is not text"));
        return {};
    }
    if (text->isEmpty()) {
        return {};
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        log::warning(kComponent, QStringLiteral("Failed to read trusted map: ") + error.errorString());
        return {};
    }
    if (!document.isObject()) {
        log::warning(kComponent, QStringLiteral("Failed to read trusted map: not a JSON object"));
        return {};
    }
    return document.object();
}

QCoro::Task<bool> DeviceIdentityService::isTrustedFor(QString userId)
{
    if (userId.isEmpty()) {
        co_return false;
    }
    const QJsonValue value = readTrustedMap().value(userId);
    co_return value.isBool() && value.toBool();
}

QCoro::Task<> DeviceIdentityService::markTrustedFor(QString userId)
{
    if (userId.isEmpty()) {
        co_return;
    }
    // Read, change and store happen before the first suspension, so two
    // calls cannot lose each other's entry.
    QJsonObject map = readTrustedMap();
    map.insert(userId, true);
    const QString text = QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
    co_await m_preferences.setString(kTrustedMapKey, text);
}

QString DeviceIdentityService::formatUuidV4(QByteArray bytes)
{
    Q_ASSERT(bytes.size() == 16);
    bytes.resize(16);
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

QString DeviceIdentityService::newUuid()
{
    QByteArray bytes(16, '\0');
    // QRandomGenerator::system() is the operating system's secure source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return formatUuidV4(bytes);
}

QString DeviceIdentityService::defaultDeviceName(const QString& hostname, const QString& username)
{
    const QString host = QString(hostname).remove(QStringLiteral(".local")).trimmed();
    if (!host.isEmpty() && host != kUnknownHost) {
        return deviceNamePrefix() + QStringLiteral(" (") + host + QLatin1Char(')');
    }
    if (username == QLatin1String("unknown")) {
        return deviceNamePrefix();
    }
    return deviceNamePrefix() + QStringLiteral(" \u2014 ") + username;
}

} // namespace rododav
