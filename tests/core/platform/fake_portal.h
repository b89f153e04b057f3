#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace rododav::test {

// The desktop's settings portal on a test bus: answers Read for the colour
// scheme and announces changes with SettingChanged, as the real one does.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";

    explicit FakeSettingsPortal(QDBusConnection bus, uint scheme) : m_bus(std::move(bus)), m_scheme(scheme)
    {
        m_bus.registerObject(QLatin1String(path), this, QDBusConnection::ExportScriptableSlots);
        m_bus.registerService(QLatin1String(service));
    }
    ~FakeSettingsPortal() override
    {
        m_bus.unregisterService(QLatin1String(service));
        m_bus.unregisterObject(QLatin1String(path));
    }

    void change(const QString& group, const QString& key, uint scheme)
    {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
            m_scheme = scheme;
        }
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(path), QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(scheme));
        m_bus.send(signal);
    }

public slots:
    // The portal wraps the value in one variant more than the signal does.
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

private:
    QDBusConnection m_bus;
    uint m_scheme;
};

} // namespace rododav::test
