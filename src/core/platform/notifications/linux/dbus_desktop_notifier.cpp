#include "core/platform/notifications/linux/dbus_desktop_notifier.h"

#include "core/config/endpoints.h"
#include "core/util/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace rododav {

DBusDesktopNotifier::DBusDesktopNotifier() : DBusDesktopNotifier(QDBusConnection::sessionBus())
{
}

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection bus) : m_bus(std::move(bus))
{
}

namespace {

    void sayAbsentOnce(bool& said, const QString& error)
    {
        if (!said) {
            said = true;
            log::warning("Notifications", QStringLiteral("No notification service on the session bus: %1").arg(error));
        }
    }

    // Nobody owns the name (or the bus went away), as opposed to a service that
    // is there and answers with an error of its own.
    bool isAbsence(const QDBusError& error)
    {
        switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
            return true;
        default:
            return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        }
    }

} // namespace

void DBusDesktopNotifier::show(const QString& title, const QString& body, bool silent)
{
    if (!m_bus.isConnected()) {
        sayAbsentOnce(m_reporting->saidAbsent, QStringLiteral("not connected"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), silent);
    // The installed desktop entry: the notification server groups and
    // labels the app's notifications by it, with its icon.
    hints.insert(QStringLiteral("desktop-entry"), desktopFileName());
    call << QStringLiteral("Talvo Rododav") << quint32(0) << desktopFileName() << title << body << QStringList() << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [reporting = m_reporting, watcher] {
        if (!watcher->isError()) {
            reporting->saidAbsent = false; // a later absence is news again
        } else if (const QDBusError error = watcher->error(); isAbsence(error)) {
            sayAbsentOnce(reporting->saidAbsent, error.message());
        } else {
            log::warning("Notifications",
                QStringLiteral("The notification service refused the notification: %1 (%2)").arg(error.message(), error.name()));
        }
        watcher->deleteLater();
    });
}

} // namespace rododav
