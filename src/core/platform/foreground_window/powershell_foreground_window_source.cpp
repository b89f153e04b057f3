#include "core/platform/foreground_window/powershell_foreground_window_source.h"

#include "core/platform/process/child_process.h"

namespace rododav {

PowerShellForegroundWindowSource::PowerShellForegroundWindowSource(QString program, std::chrono::milliseconds timeout)
    : m_program(std::move(program)), m_timeout(timeout)
{
}

QString PowerShellForegroundWindowSource::script()
{
    return QStringLiteral(
        "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; "
        "Add-Type -Namespace Temp -Name Win32Fg -MemberDefinition "
        "'[DllImport(\"user32.dll\")] public static extern IntPtr GetForegroundWindow();'; "
        "$h = [Temp.Win32Fg]::GetForegroundWindow(); "
        "$p = Get-Process | Where-Object { $_.MainWindowHandle -eq $h } | Select-Object -First 1; "
        "if ($p) { Write-Output ('{0}|{1}|{2}' -f $p.Id, $p.ProcessName, $p.MainWindowTitle) } else { Write-Output '||' }");
}

QStringList PowerShellForegroundWindowSource::arguments()
{
    return { QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), script() };
}

std::optional<ForegroundWindow> PowerShellForegroundWindowSource::parseOutput(const QString& output)
{
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QStringList parts = trimmed.split(QLatin1Char('|'));
    if (parts.size() < 3) {
        return std::nullopt;
    }
    ForegroundWindow window;
    bool isNumber = false;
    const qint64 id = parts[0].trimmed().toLongLong(&isNumber);
    if (isNumber) {
        window.processId = id;
    }
    window.processName = parts[1].trimmed();
    window.title = parts.mid(2).join(QLatin1Char('|')).trimmed();
    return window;
}

QCoro::Task<std::optional<ForegroundWindow>> PowerShellForegroundWindowSource::foregroundWindow()
{
    const QStringList args = arguments();
    auto run = runChildProcess(m_program, args, m_timeout);
    const ChildProcessResult result = co_await run;
    if (result.exitCode != 0) {
        co_return std::nullopt;
    }
    co_return parseOutput(QString::fromUtf8(result.standardOutput));
}

} // namespace rododav
