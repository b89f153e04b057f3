#include "core/platform/foreground_window/linux/kwin_window_source.h"

#include "core/platform/foreground_window/linux/x11_foreground_window_source.h"
#include "core/platform/linux/kwin_window_reports.h"

namespace rododav {

KWinWindowSource::KWinWindowSource(std::shared_ptr<KWinWindowReports> reports) : m_reports(std::move(reports))
{
}

QCoro::Task<std::optional<ForegroundWindow>> KWinWindowSource::foregroundWindow()
{
    const bool running = co_await m_reports->ensureRunning(&status(), QStringLiteral("KWin script"));
    const std::optional<KWinWindowReports::ActiveWindow>& active = m_reports->activeWindow();
    if (!running || !active) {
        co_return std::nullopt; // nothing reported yet: the last reading stands
    }
    ForegroundWindow window;
    window.title = active->caption;
    if (active->pid > 0) {
        window.processId = active->pid;
        window.processName = X11ForegroundWindowSource::processName(active->pid);
    }
    if (window.processName.isEmpty()) {
        window.processName = active->resourceClass;
    }
    co_return window;
}

QCoro::Task<> KWinWindowSource::check()
{
    co_await m_reports->ensureRunning(&status(), QStringLiteral("KWin script"));
}

} // namespace rododav
