#pragma once

#include "core/platform/notifications/desktop_notifier.h"

#include <QDBusConnection>

#include <memory>

namespace rododav {

// org.freedesktop.Notifications on the session bus, called without waiting
// for the answer on the event loop.
class DBusDesktopNotifier : public DesktopNotifier {
public:
    DBusDesktopNotifier();
    explicit DBusDesktopNotifier(QDBusConnection bus);

    void show(const QString& title, const QString& body, bool silent = true) override;

private:
    QDBusConnection m_bus;
    std::shared_ptr<bool> m_said = std::make_shared<bool>(false); // outlives us in pending replies
};

} // namespace rododav
