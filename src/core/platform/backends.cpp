#include "core/platform/backends.h"

#include "core/container/container.h"
#include "core/platform/busiest_process/busiest_process_source.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/platform/desktop_session.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/installer/installer_launcher.h"
#include "core/platform/installer/platform_installer_launcher.h"
#include "core/platform/keep_awake/keep_awake.h"
#include "core/platform/notifications/desktop_notifier.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/platform/single_instance/local_socket_instance.h"
#include "core/platform/single_instance/single_instance.h"
#include "core/platform/tray/tray_host.h"
#include "core/platform/tray/tray_icon.h"
#include "core/platform/webcam/webcam.h"
#include "core/util/log.h"

#include <memory>

#ifdef Q_OS_LINUX
#include "core/platform/color_scheme/linux/portal_color_scheme.h"
#include "core/platform/single_instance/linux/dbus_single_instance.h"
#include "core/platform/system_info/linux/linux_system_info.h"
#include "core/platform/tray/linux/freedesktop_tray_host.h"

#include <QDBusConnection>
#include <QPointer>
#endif

#include "core/platform/tray/qt/qt_tray_icon.h"
#ifdef Q_OS_WIN
#include "core/platform/busiest_process/windows/powershell_busiest_process_source.h"
#include "core/platform/foreground_window/powershell_foreground_window_source.h"
#include "core/platform/idle_time/windows/win32_idle_time_source.h"
#include "core/platform/keep_awake/windows/win32_keep_awake.h"
#include "core/platform/screen_capture/powershell_screen_capture.h"
#include "core/platform/webcam/windows/windows_webcam.h"
#include "core/storage/private_files.h"
#else
#include "core/platform/busiest_process/linux/gnome_shell_busiest_process_source.h"
#include "core/platform/busiest_process/linux/kwin_busiest_process_source.h"
#include "core/platform/busiest_process/linux/x11_busiest_process_source.h"
#include "core/platform/foreground_window/linux/gnome_shell_window_source.h"
#include "core/platform/foreground_window/linux/kwin_window_source.h"
#include "core/platform/foreground_window/linux/wlr_toplevel_window_source.h"
#include "core/platform/foreground_window/linux/x11_foreground_window_source.h"
#include "core/platform/idle_time/linux/mutter_idle_time_source.h"
#include "core/platform/idle_time/linux/wayland_idle_time_source.h"
#include "core/platform/idle_time/linux/x11_idle_time_source.h"
#include "core/platform/keep_awake/linux/dbus_keep_awake.h"
#include "core/platform/keep_awake/linux/gnome_keep_awake.h"
#include "core/platform/linux/kwin_window_reports.h"
#include "core/platform/linux/wayland/wayland_connection.h"
#include "core/platform/notifications/linux/dbus_desktop_notifier.h"
#include "core/platform/screen_capture/linux/kwin_screen_capture.h"
#include "core/platform/screen_capture/linux/portal_screen_capture.h"
#include "core/platform/screen_capture/linux/qt_screen_capture.h"
#include "core/platform/screen_capture/linux/wlr_screencopy_capture.h"
#include "core/platform/webcam/linux/v4l2_webcam.h"
#include "core/toasts/toast_notifier.h"
#endif

namespace rododav {

namespace {

    template <class Backend> auto make()
    {
        return [](Container&) { return std::make_unique<Backend>(); };
    }

#ifndef Q_OS_WIN
    // GNOME on Wayland, through the desktop's own interfaces on the session
    // bus: Mutter's idle monitor, the screenshot portal, the app's GNOME
    // Shell extension for the windows, the session manager for keep-awake.
    void installGnomeEvidenceBackends(Container& container)
    {
        container.overrideWith(idleTimeSourceProvider, make<MutterIdleTimeSource>());
        container.overrideWith(foregroundWindowSourceProvider, make<GnomeShellWindowSource>());
        container.overrideWith(busiestProcessSourceProvider, make<GnomeShellBusiestProcessSource>());
        container.overrideWith(keepAwakeProvider, make<GnomeKeepAwake>());
        container.overrideWith(screenCaptureProvider, [](Container& c) {
            PortalScreenCapture::Options options;
            // GNOME's own question follows at once; said first so that it is no surprise.
            options.beforeFirstRequest = [toasts = QPointer<ToastNotifier>(&c.read(toastProvider))] {
                if (toasts) {
                    toasts->show(QStringLiteral("Your organisation takes screenshots while you track time: GNOME will now ask whether "
                                                "Talvo Rododav may take them. Choose Allow to send them; you can change it later in "
                                                "GNOME Settings."),
                        ToastType::info, std::chrono::seconds(12));
                }
            };
            return std::make_unique<PortalScreenCapture>(QDBusConnection::sessionBus(), std::move(options));
        });
    }

    // KDE Plasma on Wayland, beside KWin's idle notifications: the app's KWin
    // script for the windows (one script serves both sources), KWin's own
    // screenshots (the desktop portal where KWin refuses), the screen saver's
    // and the login manager's inhibitors, which leave KWin's idle clock running.
    void installKdeEvidenceBackends(Container& container)
    {
        auto reports = std::make_shared<std::weak_ptr<KWinWindowReports>>();
        const auto shared = [reports] {
            std::shared_ptr<KWinWindowReports> held = reports->lock();
            if (!held) {
                held = std::make_shared<KWinWindowReports>();
                *reports = held;
            }
            return held;
        };
        container.overrideWith(
            foregroundWindowSourceProvider, [shared](Container&) { return std::make_unique<KWinWindowSource>(shared()); });
        container.overrideWith(
            busiestProcessSourceProvider, [shared](Container&) { return std::make_unique<KWinBusiestProcessSource>(shared()); });
        container.overrideWith(keepAwakeProvider, make<DBusKeepAwake>());
        container.overrideWith(screenCaptureProvider, [](Container&) {
            PortalScreenCapture::Options options;
            options.refusalHint = QStringLiteral("KWin allows screenshots to Talvo Rododav as installed from its package; otherwise "
                                                 "install Plasma's desktop portal (xdg-desktop-portal-kde).");
            return std::make_unique<KWinScreenCapture>(
                QDBusConnection::sessionBus(), std::make_unique<PortalScreenCapture>(QDBusConnection::sessionBus(), std::move(options)));
        });
    }

    // Where each kind of evidence comes from, by the kind of session. An X11
    // session keeps the X11 backends; a Wayland desktop without interfaces
    // of its own gets backends that say so, rather than X11 ones that would
    // read XWayland's blank answers as evidence.
    void installEvidenceBackends(Container& container, DesktopSession session)
    {
        log::info("Evidence", QStringLiteral("Desktop session: ") + describeDesktopSession(session));
        if (session == DesktopSession::X11) {
            container.overrideWith(idleTimeSourceProvider, make<X11IdleTimeSource>());
            container.overrideWith(foregroundWindowSourceProvider, make<X11ForegroundWindowSource>());
            container.overrideWith(screenCaptureProvider, make<QtScreenCapture>());
            container.overrideWith(keepAwakeProvider, make<DBusKeepAwake>());
            container.overrideWith(busiestProcessSourceProvider, make<X11BusiestProcessSource>());
            return;
        }
        if (session == DesktopSession::GnomeWayland) {
            installGnomeEvidenceBackends(container);
            return;
        }
        // Other compositors through their Wayland interfaces, each backend
        // taking what the compositor offers (sway's, KWin's) and saying
        // "not available" where it offers nothing (weston).
        container.overrideWith(
            idleTimeSourceProvider, [](Container&) { return std::make_unique<WaylandIdleTimeSource>(WaylandConnection::ofSession()); });
        if (session == DesktopSession::KdeWayland) {
            installKdeEvidenceBackends(container);
            return;
        }
        container.overrideWith(foregroundWindowSourceProvider,
            [](Container&) { return std::make_unique<WlrToplevelWindowSource>(WaylandConnection::ofSession()); });
        // None of them names the process behind a window.
        container.overrideWith(busiestProcessSourceProvider, [](Container&) {
            return unavailableBusiestProcessSource(QStringLiteral("this Wayland desktop does not tell apps which programs have windows"));
        });
        container.overrideWith(
            screenCaptureProvider, [](Container&) { return std::make_unique<WlrScreencopyCapture>(WaylandConnection::ofSession()); });
        // The screen saver's and the login manager's inhibitors do not depend on the display server.
        container.overrideWith(keepAwakeProvider, make<DBusKeepAwake>());
    }
#endif

} // namespace

void installPlatformBackends(Container& container)
{
    // One line per facility, choosing the backend for this platform.
#ifdef Q_OS_LINUX
    container.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new LinuxSystemInfo); });
    container.overrideWith(colorSchemeSourceProvider, [](Container&) { return std::unique_ptr<ColorSchemeSource>(new PortalColorScheme); });
    container.overrideWith(trayHostProvider, make<FreedesktopTrayHost>());
    // The session bus where there is one; a local socket where there is not.
    container.overrideWith(singleInstanceProvider, [](Container&) -> std::unique_ptr<SingleInstance> {
        if (QDBusConnection::sessionBus().isConnected()) {
            return std::make_unique<DBusSingleInstance>();
        }
        return std::make_unique<LocalSocketInstance>();
    });
    // Qt picks the kind of tray when the icon is made: a host that comes
    // later gets the icon made again.
    container.overrideWith(trayIconProvider, [](Container& c) {
        auto icon = std::make_unique<QtTrayIcon>();
        TrayHost& host = c.read(trayHostProvider);
        QObject::connect(&host, &TrayHost::availabilityChanged, icon.get(), [&host, raw = icon.get()] {
            if (host.isAvailable()) {
                raw->rebuildForNewHost();
            }
        });
        return icon;
    });
#else
    container.overrideWith(trayIconProvider, make<QtTrayIcon>());
#endif
#ifdef Q_OS_WIN
    container.overrideWith(idleTimeSourceProvider, make<Win32IdleTimeSource>());
    container.overrideWith(foregroundWindowSourceProvider, make<PowerShellForegroundWindowSource>());
    container.overrideWith(screenCaptureProvider,
        [](Container&) { return std::make_unique<PowerShellScreenCapture>(privateCacheFolder(QStringLiteral("screenshots"))); });
    container.overrideWith(keepAwakeProvider, make<Win32KeepAwake>());
    container.overrideWith(busiestProcessSourceProvider, make<PowerShellBusiestProcessSource>());
    container.overrideWith(
        installerLauncherProvider, [](Container&) { return std::make_unique<PlatformInstallerLauncher>(QStringLiteral("windows")); });
    container.overrideWith(webcamProvider,
        [](Container&) { return std::make_unique<WindowsWebcam>(privateCacheFolder(QStringLiteral("talvo_verifications"))); });
    // The Windows shell always has a notification area.
    container.overrideWith(trayHostProvider, [](Container&) { return std::make_unique<FixedTrayHost>(true); });
    container.overrideWith(singleInstanceProvider, make<LocalSocketInstance>());
#else
    installEvidenceBackends(container, detectDesktopSession(SessionEnvironment::ofProcess()));
    container.overrideWith(desktopNotifierProvider, make<DBusDesktopNotifier>());
    container.overrideWith(webcamProvider, make<V4l2Webcam>());
    container.overrideWith(
        installerLauncherProvider, [](Container&) { return std::make_unique<PlatformInstallerLauncher>(QStringLiteral("linux")); });
#endif
}

} // namespace rododav
