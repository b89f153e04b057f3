#include "core/platform/backends.h"

#include "core/container/container.h"
#include "core/platform/busiest_process/busiest_process_source.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/installer/installer_launcher.h"
#include "core/platform/keep_awake/keep_awake.h"
#include "core/platform/notifications/desktop_notifier.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/platform/tray/tray_icon.h"
#include "core/platform/webcam/webcam.h"

#ifdef Q_OS_LINUX
#include "core/platform/color_scheme/linux/portal_color_scheme.h"
#include "core/platform/system_info/linux/linux_system_info.h"
#endif

#include "core/platform/tray/qt/qt_tray_icon.h"
#ifdef Q_OS_WIN
#include "core/platform/busiest_process/windows/powershell_busiest_process_source.h"
#include "core/platform/foreground_window/powershell_foreground_window_source.h"
#include "core/platform/idle_time/windows/win32_idle_time_source.h"
#include "core/platform/installer/windows/windows_installer_launcher.h"
#include "core/platform/keep_awake/windows/win32_keep_awake.h"
#include "core/platform/screen_capture/powershell_screen_capture.h"
#include "core/platform/webcam/windows/windows_webcam.h"
#include "core/storage/private_files.h"
#else
#include "core/platform/busiest_process/linux/x11_busiest_process_source.h"
#include "core/platform/foreground_window/linux/x11_foreground_window_source.h"
#include "core/platform/idle_time/linux/x11_idle_time_source.h"
#include "core/platform/installer/linux/pkexec_installer_launcher.h"
#include "core/platform/keep_awake/linux/dbus_keep_awake.h"
#include "core/platform/notifications/linux/dbus_desktop_notifier.h"
#include "core/platform/screen_capture/linux/qt_screen_capture.h"
#include "core/platform/webcam/linux/v4l2_webcam.h"
#endif

namespace rododav {

namespace {

    template <class Backend> auto make()
    {
        return [](Container&) { return std::make_unique<Backend>(); };
    }

} // namespace

void installPlatformBackends(Container& container)
{
    // One line per facility, choosing the backend for this platform.
#ifdef Q_OS_LINUX
    container.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new LinuxSystemInfo); });
    container.overrideWith(colorSchemeSourceProvider, [](Container&) { return std::unique_ptr<ColorSchemeSource>(new PortalColorScheme); });
#endif
#ifdef Q_OS_WIN
    container.overrideWith(idleTimeSourceProvider, make<Win32IdleTimeSource>());
    container.overrideWith(foregroundWindowSourceProvider, make<PowerShellForegroundWindowSource>());
    container.overrideWith(screenCaptureProvider,
        [](Container&) { return std::make_unique<PowerShellScreenCapture>(privateCacheFolder(QStringLiteral("screenshots"))); });
    container.overrideWith(keepAwakeProvider, make<Win32KeepAwake>());
    container.overrideWith(busiestProcessSourceProvider, make<PowerShellBusiestProcessSource>());
    container.overrideWith(installerLauncherProvider, make<WindowsInstallerLauncher>());
    container.overrideWith(webcamProvider,
        [](Container&) { return std::make_unique<WindowsWebcam>(privateCacheFolder(QStringLiteral("talvo_verifications"))); });
#else
    container.overrideWith(idleTimeSourceProvider, make<X11IdleTimeSource>());
    container.overrideWith(foregroundWindowSourceProvider, make<X11ForegroundWindowSource>());
    container.overrideWith(screenCaptureProvider, make<QtScreenCapture>());
    container.overrideWith(keepAwakeProvider, make<DBusKeepAwake>());
    container.overrideWith(desktopNotifierProvider, make<DBusDesktopNotifier>());
    container.overrideWith(busiestProcessSourceProvider, make<X11BusiestProcessSource>());
    container.overrideWith(webcamProvider, make<V4l2Webcam>());
    container.overrideWith(installerLauncherProvider, make<PkexecInstallerLauncher>());
#endif
    container.overrideWith(trayIconProvider, make<QtTrayIcon>());
}

} // namespace rododav
