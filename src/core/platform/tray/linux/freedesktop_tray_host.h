#pragma once

#include "core/platform/tray/tray_host.h"

#include <QDBusConnection>
#include <QTimer>

#include <chrono>

class QDBusServiceWatcher;

namespace rododav {

// A tray host on a Linux desktop is either a status notifier host (the
// org.kde.StatusNotifierWatcher on the session bus says one is registered)
// or an XEmbed system tray (an owner of the X selection _NET_SYSTEM_TRAY_S<n>).
// The first is followed by its bus signals; the X selection has no change
// signal on our own connection, so it is read again every `xembedInterval`.
// Every read is asynchronous or a single local X round trip.
class FreedesktopTrayHost : public TrayHost {
    Q_OBJECT

public:
    explicit FreedesktopTrayHost(QDBusConnection bus = QDBusConnection::sessionBus(),
        std::chrono::milliseconds xembedInterval = std::chrono::seconds(5), QObject* parent = nullptr);

    // Whether an X client owns the XEmbed tray selection of the default screen.
    static bool xembedTrayPresent();

private slots:
    void readStatusNotifierHost();

private:
    void update();

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_xembedPoll;
    bool m_statusNotifierHost = false;
    bool m_xembedTray = false;
    quint64 m_readGeneration = 0;
};

} // namespace rododav
