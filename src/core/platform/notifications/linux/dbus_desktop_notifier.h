#pragma once

#include "core/platform/notifications/desktop_notifier.h"

#include <QDBusConnection>

#include <memory>

namespace rododav {

// org.freedesktop.Notifications on the session bus, called without waiting
// for the answer on the event loop. An absent service is logged once until a
// notification gets through again; every refusal by a present service is
// logged as what it is.
class DBusDesktopNotifier : public DesktopNotifier {
public:
    DBusDesktopNotifier();
    explicit DBusDesktopNotifier(QDBusConnection bus);

    void show(const QString& title, const QString& body, bool silent = true) override;

private:
    struct Reporting {
        bool saidAbsent = false; // said once while the service stays away
    };

    QDBusConnection m_bus;
    std::shared_ptr<Reporting> m_reporting = std::make_shared<Reporting>(); // outlives us in pending replies
};

} // namespace rododav
