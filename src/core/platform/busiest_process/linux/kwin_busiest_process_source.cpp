#include "core/platform/busiest_process/linux/kwin_busiest_process_source.h"

#include "core/platform/busiest_process/linux/x11_busiest_process_source.h"
#include "core/platform/linux/kwin_window_reports.h"

namespace rododav {

KWinBusiestProcessSource::KWinBusiestProcessSource(std::shared_ptr<KWinWindowReports> reports, QString procRoot)
    : m_reports(std::move(reports)), m_procRoot(std::move(procRoot))
{
}

QCoro::Task<QString> KWinBusiestProcessSource::busiestWindowedProcess()
{
    const bool running = co_await m_reports->ensureRunning(&status(), QStringLiteral("KWin script"));
    const std::optional<QList<qint64>>& pids = m_reports->windowProcessIds();
    if (!running || !pids) {
        co_return QString();
    }
    co_return X11BusiestProcessSource::busiestOf(*pids, m_procRoot);
}

QCoro::Task<> KWinBusiestProcessSource::check()
{
    co_await m_reports->ensureRunning(&status(), QStringLiteral("KWin script"));
}

} // namespace rododav
