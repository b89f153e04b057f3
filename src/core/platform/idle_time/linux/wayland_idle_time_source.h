#pragma once

#include "core/platform/idle_time/idle_clock.h"
#include "core/platform/idle_time/idle_time_source.h"

#include <QObject>

#include <memory>

struct ext_idle_notification_v1;
struct ext_idle_notifier_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;
struct wl_seat;

namespace rododav {

class WaylandConnection;

// Idle time from the compositor's idle notifications: the standard
// ext-idle-notify-v1 where it is offered, else KDE's org_kde_kwin_idle
// (KWin 5.27, sway 1.7). Both notify rather than report a number, so the
// readings come from an IdleClock kept by their "idled" and "resumed"
// events, watched at the clock's threshold. The notifications say nothing
// about single key presses or clicks: input counts are not available.
class WaylandIdleTimeSource : public QObject, public IdleTimeSource {
    Q_OBJECT

public:
    explicit WaylandIdleTimeSource(std::shared_ptr<WaylandConnection> connection, IdleClock clock = IdleClock());
    ~WaylandIdleTimeSource() override;

    std::optional<quint64> idleMilliseconds() override;
    QCoro::Task<> check() override;

private:
    static void onIdled(void* data, ext_idle_notification_v1*);
    static void onResumed(void* data, ext_idle_notification_v1*);
    static void onKdeIdle(void* data, org_kde_kwin_idle_timeout*);
    static void onKdeResumed(void* data, org_kde_kwin_idle_timeout*);

    void setUp();
    void notAvailable(const QString& reason);
    void release();

    // Declared first: the protocol objects below go before the connection.
    std::shared_ptr<WaylandConnection> m_connection;
    IdleClock m_clock;
    wl_seat* m_seat = nullptr;
    ext_idle_notifier_v1* m_notifier = nullptr;
    ext_idle_notification_v1* m_notification = nullptr;
    org_kde_kwin_idle* m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* m_kdeTimeout = nullptr;
};

} // namespace rododav
