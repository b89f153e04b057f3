#pragma once

#include "core/platform/idle_time/idle_time_source.h"

#include <QDBusConnection>
#include <QElapsedTimer>

#include <chrono>
#include <optional>

namespace rododav {

// Idle time from GNOME's compositor (org.gnome.Mutter.IdleMonitor on the
// session bus). The callers read synchronously at the sampler's rate; each
// read asks Mutter again (one call at a time, each with its own time-out) and
// gives the last answer while it is fresh. No answer for a while reads as
// unknown. GNOME shows apps no keyboard or pointer events, so input counts
// are not available here.
class MutterIdleTimeSource : public IdleTimeSource {
public:
    explicit MutterIdleTimeSource(QDBusConnection bus = QDBusConnection::sessionBus(),
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
        std::chrono::milliseconds freshFor = std::chrono::milliseconds(4000));

    std::optional<quint64> idleMilliseconds() override;
    QCoro::Task<> check() override;

private:
    QCoro::Task<> refresh();

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_freshFor;
    std::optional<quint64> m_last;
    QElapsedTimer m_lastAt;
    bool m_asking = false;
    bool m_saidFailure = false;
};

} // namespace rododav
