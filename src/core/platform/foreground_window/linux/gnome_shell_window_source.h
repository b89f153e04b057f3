#pragma once

#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/linux/focused_window_extension.h"

namespace rododav {

// The window in front on GNOME's Wayland session, from the app's own GNOME
// Shell extension (Get: app id, window class, title, process id). The name
// is the process's program as on X11 (/proc), else the window class, else
// the app id. Without the extension the window is unknown and the status
// says how to enable it.
class GnomeShellWindowSource : public ForegroundWindowSource {
public:
    explicit GnomeShellWindowSource(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override;
    QCoro::Task<> check() override;

private:
    FocusedWindowExtension m_extension;
};

} // namespace rododav
