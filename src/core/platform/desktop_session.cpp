#include "core/platform/desktop_session.h"

#include <QStringList>
#include <QtGlobal>

namespace rododav {

SessionEnvironment SessionEnvironment::ofProcess()
{
    return SessionEnvironment { qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"),
        qEnvironmentVariable("XDG_CURRENT_DESKTOP") };
}

DesktopSession detectDesktopSession(const SessionEnvironment& environment)
{
    const QString type = environment.sessionType.trimmed().toLower();
    bool wayland = false;
    if (type == QLatin1String("wayland")) {
        wayland = true;
    } else if (type != QLatin1String("x11")) {
        wayland = !environment.waylandDisplay.trimmed().isEmpty();
    }
    if (!wayland) {
        return DesktopSession::X11;
    }
    const QStringList desktops = environment.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        if (desktop.trimmed().compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
            return DesktopSession::GnomeWayland;
        }
        if (desktop.trimmed().compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            return DesktopSession::KdeWayland;
        }
    }
    return DesktopSession::OtherWayland;
}

QString describeDesktopSession(DesktopSession session)
{
    switch (session) {
    case DesktopSession::X11:
        return QStringLiteral("X11");
    case DesktopSession::GnomeWayland:
        return QStringLiteral("GNOME on Wayland");
    case DesktopSession::KdeWayland:
        return QStringLiteral("KDE Plasma on Wayland");
    case DesktopSession::OtherWayland:
        return QStringLiteral("Wayland");
    }
    return {};
}

} // namespace rododav
