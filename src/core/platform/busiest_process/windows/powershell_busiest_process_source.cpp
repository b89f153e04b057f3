#include "core/platform/busiest_process/windows/powershell_busiest_process_source.h"

#include "core/platform/process/child_process.h"

namespace rododav {

PowerShellBusiestProcessSource::PowerShellBusiestProcessSource(std::chrono::milliseconds timeout) : m_timeout(timeout)
{
}

QCoro::Task<QString> PowerShellBusiestProcessSource::busiestWindowedProcess()
{
    const QStringList arguments { QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
        QStringLiteral("(Get-Process | Where-Object { $_.MainWindowHandle -ne 0 } | Sort-Object -Property CPU "
                       "-Descending | Select-Object -First 1).ProcessName") };
    // The exit code and the error output are not looked at.
    auto run = runChildProcess(QStringLiteral("powershell"), arguments, m_timeout);
    const ChildProcessResult result = co_await std::move(run);
    co_return QString::fromLocal8Bit(result.standardOutput);
}

} // namespace rododav
