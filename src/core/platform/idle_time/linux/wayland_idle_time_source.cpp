#include "core/platform/idle_time/linux/wayland_idle_time_source.h"

#include "core/platform/linux/wayland/wayland_connection.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace rododav {

namespace {
    const QString kNoInputCounts
        = QStringLiteral("the compositor tells apps only when the input stops and starts again, not each key or click");
}

WaylandIdleTimeSource::WaylandIdleTimeSource(std::shared_ptr<WaylandConnection> connection, IdleClock clock)
    : m_connection(std::move(connection)), m_clock(std::move(clock))
{
    status().setUnchecked(QStringLiteral("waiting for the compositor's list of interfaces"));
    inputCountStatus().setNotAvailable(kNoInputCounts);
    m_connection->follow(
        this, [this] { setUp(); }, [this](const QString& reason) { notAvailable(reason); });
}

WaylandIdleTimeSource::~WaylandIdleTimeSource()
{
    release();
}

void WaylandIdleTimeSource::release()
{
    if (m_notification) {
        ext_idle_notification_v1_destroy(m_notification);
        m_notification = nullptr;
    }
    if (m_notifier) {
        ext_idle_notifier_v1_destroy(m_notifier);
        m_notifier = nullptr;
    }
    if (m_kdeTimeout) {
        org_kde_kwin_idle_timeout_release(m_kdeTimeout);
        m_kdeTimeout = nullptr;
    }
    if (m_kdeIdle) {
        org_kde_kwin_idle_destroy(m_kdeIdle);
        m_kdeIdle = nullptr;
    }
    if (m_seat) {
        wl_seat_destroy(m_seat);
        m_seat = nullptr;
    }
}

void WaylandIdleTimeSource::notAvailable(const QString& reason)
{
    status().setNotAvailable(reason);
}

void WaylandIdleTimeSource::setUp()
{
    const std::optional<WaylandConnection::Global> seat = m_connection->global("wl_seat");
    const std::optional<WaylandConnection::Global> standard = m_connection->global(ext_idle_notifier_v1_interface.name);
    const std::optional<WaylandConnection::Global> kde = m_connection->global(org_kde_kwin_idle_interface.name);
    if (!standard && !kde) {
        notAvailable(QStringLiteral("the compositor offers apps no idle notifications (neither ext-idle-notify nor KDE's idle protocol)"));
        return;
    }
    if (!seat) {
        notAvailable(QStringLiteral("the compositor has no seat whose input could be watched"));
        return;
    }
    m_seat = static_cast<wl_seat*>(m_connection->bind(*seat, &wl_seat_interface, 1));
    const auto threshold = static_cast<quint32>(m_clock.threshold().count());
    if (standard) {
        static const ext_idle_notification_v1_listener listener { &WaylandIdleTimeSource::onIdled, &WaylandIdleTimeSource::onResumed };
        m_notifier = static_cast<ext_idle_notifier_v1*>(m_connection->bind(*standard, &ext_idle_notifier_v1_interface, 1));
        m_notification = ext_idle_notifier_v1_get_idle_notification(m_notifier, threshold, m_seat);
        ext_idle_notification_v1_add_listener(m_notification, &listener, this);
        status().setWorking(QStringLiteral("Wayland idle notifications (ext-idle-notify)"));
    } else {
        static const org_kde_kwin_idle_timeout_listener listener { &WaylandIdleTimeSource::onKdeIdle,
            &WaylandIdleTimeSource::onKdeResumed };
        m_kdeIdle = static_cast<org_kde_kwin_idle*>(m_connection->bind(*kde, &org_kde_kwin_idle_interface, 1));
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, threshold);
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &listener, this);
        status().setWorking(QStringLiteral("Wayland idle notifications (KDE idle protocol)"));
    }
    m_connection->flush();
}

void WaylandIdleTimeSource::onIdled(void* data, ext_idle_notification_v1*)
{
    static_cast<WaylandIdleTimeSource*>(data)->m_clock.idled();
}

void WaylandIdleTimeSource::onResumed(void* data, ext_idle_notification_v1*)
{
    static_cast<WaylandIdleTimeSource*>(data)->m_clock.resumed();
}

void WaylandIdleTimeSource::onKdeIdle(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<WaylandIdleTimeSource*>(data)->m_clock.idled();
}

void WaylandIdleTimeSource::onKdeResumed(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<WaylandIdleTimeSource*>(data)->m_clock.resumed();
}

std::optional<quint64> WaylandIdleTimeSource::idleMilliseconds()
{
    if (!status().isWorking()) {
        return std::nullopt;
    }
    return m_clock.idleMilliseconds();
}

QCoro::Task<> WaylandIdleTimeSource::check()
{
    const std::shared_ptr<WaylandConnection> connection = m_connection;
    co_await connection->settle();
}

} // namespace rododav
