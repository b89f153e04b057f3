#pragma once

#include "core/platform/busiest_process/busiest_process_source.h"
#include "core/platform/linux/focused_window_extension.h"

namespace rododav {

// The windowed processes on GNOME's Wayland session, from the app's own
// GNOME Shell extension (Windows: process id and window class of every
// normal window); the busiest of them by processor time in /proc, as on X11.
class GnomeShellBusiestProcessSource : public BusiestProcessSource {
public:
    explicit GnomeShellBusiestProcessSource(
        QDBusConnection bus = QDBusConnection::sessionBus(), QString procRoot = QStringLiteral("/proc"));

    QCoro::Task<QString> busiestWindowedProcess() override;
    QCoro::Task<> check() override;

private:
    QCoro::Task<std::optional<QList<qint64>>> windowedProcessIds();

    FocusedWindowExtension m_extension;
    QString m_procRoot;
};

} // namespace rododav
