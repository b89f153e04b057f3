#pragma once

#include "core/platform/keep_awake/keep_awake.h"

#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace rododav {

// Keeps a GNOME session from suspending while tracking, and only that: an
// idle inhibitor would stop GNOME's idle clock, which the idle detection
// reads. GNOME's session manager (Inhibit, flag 4 = suspend) first, else the
// desktop portal's Inhibit with the same flag.
class GnomeKeepAwake : public KeepAwake {
public:
    explicit GnomeKeepAwake(
        QDBusConnection bus = QDBusConnection::sessionBus(), std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    QCoro::Task<> preventSleep() override;
    QCoro::Task<> allowSleep() override;

    static constexpr uint kSuspendFlag = 4;

private:
    QCoro::Task<bool> inhibitThroughSessionManager();
    QCoro::Task<bool> inhibitThroughPortal();

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    std::optional<uint> m_cookie; // the session manager's
    QString m_portalRequest; // the portal's request object, closed to release
    QString m_lastError;
};

} // namespace rododav
