#include "core/platform/foreground_window/linux/gnome_shell_window_source.h"

#include "core/platform/foreground_window/linux/x11_foreground_window_source.h"

namespace rododav {

namespace {
    const QString kWorkingAs = QStringLiteral("GNOME Shell extension");
}

GnomeShellWindowSource::GnomeShellWindowSource(QDBusConnection bus) : m_extension(std::move(bus))
{
}

QCoro::Task<std::optional<ForegroundWindow>> GnomeShellWindowSource::foregroundWindow()
{
    const std::optional<QDBusMessage> answer = co_await m_extension.call(QStringLiteral("Get"), &status(), kWorkingAs);
    if (!answer) {
        co_return std::nullopt;
    }
    const QVariantList values = answer->arguments();
    if (values.size() < 4) {
        throw std::runtime_error("the GNOME Shell extension's answer has the wrong shape");
    }
    const QString appId = values.at(0).toString();
    const QString windowClass = values.at(1).toString();
    ForegroundWindow window;
    window.title = values.at(2).toString();
    const qint64 pid = values.at(3).toLongLong();
    if (pid > 0) {
        window.processId = pid;
        window.processName = X11ForegroundWindowSource::processName(pid);
    }
    if (window.processName.isEmpty()) {
        window.processName = windowClass.isEmpty() ? appId : windowClass;
    }
    co_return window;
}

QCoro::Task<> GnomeShellWindowSource::check()
{
    co_await foregroundWindow();
}

} // namespace rododav
