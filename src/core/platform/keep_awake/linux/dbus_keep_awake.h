#pragma once

#include "core/platform/keep_awake/keep_awake.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <memory>
#include <optional>

namespace rododav {

// Two D-Bus inhibitors: the session's screen saver (keeps the display on) and
// the login manager's idle-sleep lock on the system bus (keeps the machine
// up). Holding either counts; an absent service is logged once.
class DBusKeepAwake : public KeepAwake {
public:
    DBusKeepAwake();
    DBusKeepAwake(QDBusConnection sessionBus, QDBusConnection systemBus);

    QCoro::Task<> preventSleep() override;
    QCoro::Task<> allowSleep() override;

    bool holdsScreenSaverCookie() const { return m_cookie.has_value(); }
    bool holdsSleepLock() const { return m_sleepLock.isValid(); }

private:
    QCoro::Task<bool> inhibitScreenSaver();
    QCoro::Task<bool> inhibitSleep();
    void sayAbsentOnce(bool& said, const QString& what, const QString& error);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    std::optional<quint32> m_cookie;
    QDBusUnixFileDescriptor m_sleepLock;
    bool m_saidNoScreenSaver = false;
    bool m_saidNoLogin = false;
    // Not a QObject: the coroutines watch this token to learn, after a D-Bus
    // reply, whether the backend was destroyed while they waited.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace rododav
