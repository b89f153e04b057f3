#include "core/platform/linux/focused_window_extension.h"

#include "core/platform/facility/facility_status.h"
#include "core/platform/linux/dbus_call.h"

namespace rododav {

FocusedWindowExtension::FocusedWindowExtension(QDBusConnection bus, std::chrono::milliseconds timeout)
    : m_bus(std::move(bus)), m_timeout(timeout)
{
}

QCoro::Task<std::optional<QDBusMessage>> FocusedWindowExtension::call(QString method, FacilityStatus* status, QString workingAs)
{
    if (!m_bus.isConnected()) {
        status->setNotAvailable(QStringLiteral("there is no session bus to reach the GNOME Shell extension"));
        co_return std::nullopt;
    }
    const QDBusMessage request
        = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface), method);
    const QDBusMessage answer = co_await callDBus(m_bus, request, m_timeout, status);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        status->setWorking(workingAs);
        co_return answer;
    }
    if (isNoOwnerError(answer) || answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        status->setNotAvailable(QStringLiteral("the Talvo Rododav GNOME Shell extension is not enabled"),
            QStringLiteral("Enable the Talvo Rododav extension in Extensions, then log out and in again."));
    } else if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
        status->setNotAvailable(QStringLiteral("the GNOME Shell extension answers only the user who runs the desktop"));
    } else if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        status->setNotAvailable(QStringLiteral("the GNOME Shell extension did not answer in time"));
    } else {
        status->setNotAvailable(QStringLiteral("the GNOME Shell extension gave no answer (%1)").arg(answer.errorMessage()));
    }
    co_return std::nullopt;
}

} // namespace rododav
