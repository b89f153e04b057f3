#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <optional>

#include <chrono>

namespace rododav {

class FacilityStatus;

// The app's own GNOME Shell extension on the session bus: GNOME has no
// public interface for the window in front, so the extension reads it inside
// the shell and answers the same user only.
class FocusedWindowExtension {
public:
    static constexpr const char* kService = "org.talvorododav.FocusedWindow";
    static constexpr const char* kPath = "/org/talvorododav/FocusedWindow";
    static constexpr const char* kInterface = "org.talvorododav.FocusedWindow";

    explicit FocusedWindowExtension(QDBusConnection bus, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    // Calls `method` and gives the reply; an error answer sets `status` (not
    // enabled, refused, no answer) and gives nothing. Abandoned when
    // `status` (its backend's) goes while it waits.
    QCoro::Task<std::optional<QDBusMessage>> call(QString method, FacilityStatus* status, QString workingAs);

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
};

} // namespace rododav
