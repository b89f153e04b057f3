#include "core/platform/idle_time/linux/mutter_idle_time_source.h"

#include "core/platform/linux/dbus_call.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

MutterIdleTimeSource::MutterIdleTimeSource(QDBusConnection bus, std::chrono::milliseconds timeout, std::chrono::milliseconds freshFor)
    : m_bus(std::move(bus)), m_timeout(timeout), m_freshFor(freshFor)
{
    inputCountStatus().setNotAvailable(QStringLiteral("GNOME does not show apps the keyboard and pointer input of other windows"));
}

std::optional<quint64> MutterIdleTimeSource::idleMilliseconds()
{
    if (!m_asking) {
        fireAndForget(refresh(), QStringLiteral("NativeIdleTime"));
    }
    if (!m_last || !m_lastAt.isValid() || m_lastAt.elapsed() > m_freshFor.count()) {
        return std::nullopt;
    }
    return m_last;
}

QCoro::Task<> MutterIdleTimeSource::check()
{
    if (m_asking) {
        co_return; // the answer under way tells
    }
    co_await refresh();
}

QCoro::Task<> MutterIdleTimeSource::refresh()
{
    m_asking = true;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
        QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), QStringLiteral("org.gnome.Mutter.IdleMonitor"),
        QStringLiteral("GetIdletime"));
    FacilityStatus* owner = &status();
    // Abandoned when the source goes while it waits: nothing of it is touched then.
    const QDBusMessage answer = co_await callDBus(m_bus, call, m_timeout, owner);
    m_asking = false;
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() && answer.arguments().front().canConvert<quint64>()) {
        m_last = answer.arguments().front().toULongLong();
        m_lastAt.start();
        m_saidFailure = false;
        status().setWorking(QStringLiteral("GNOME idle monitor"));
        co_return;
    }
    m_last.reset();
    QString reason;
    if (isNoOwnerError(answer)) {
        reason = QStringLiteral("GNOME's idle monitor is not on the session bus");
    } else if (answer.type() == QDBusMessage::ErrorMessage && answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        reason = QStringLiteral("GNOME's idle monitor did not answer in time");
    } else {
        reason = QStringLiteral("GNOME's idle monitor gave no idle time (%1)").arg(answer.errorMessage());
    }
    if (!m_saidFailure) {
        m_saidFailure = true;
        log::warning("NativeIdleTime", QStringLiteral("No idle time: ") + reason);
    }
    status().setNotAvailable(reason);
}

} // namespace rododav
