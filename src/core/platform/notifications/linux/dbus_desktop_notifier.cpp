#include "core/platform/notifications/linux/dbus_desktop_notifier.h"

#include "core/util/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace rododav {

DBusDesktopNotifier::DBusDesktopNotifier() : DBusDesktopNotifier(QDBusConnection::sessionBus()) {}

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

namespace {

void sayAbsentOnce(bool& said, const QString& error)
{
    if (!said) {
        said = true;
        log::warning("Notifications", QStringLiteral("No notification service on the session bus: %1").arg(error));
    }
}

} // namespace

void DBusDesktopNotifier::show(const QString& title, const QString& body, bool silent)
{
    if (!m_bus.isConnected()) {
        sayAbsentOnce(*m_said, QStringLiteral("not connected"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), silent);
    call << QStringLiteral("Talvo Rododav") << quint32(0) << QString() << title << body << QStringList() << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [said = m_said, watcher] {
        if (watcher->isError()) {
            sayAbsentOnce(*said, watcher->error().message());
        }
        watcher->deleteLater();
    });
}

} // namespace rododav
