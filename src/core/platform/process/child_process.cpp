#include "core/platform/process/child_process.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace rododav {

QCoro::Task<ChildProcessResult> runChildProcess(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    // A program that is not there fails at once instead of after the time-out.
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable()) {
        throw ChildProcessError(QStringLiteral("%1 was not found").arg(program).toStdString());
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    const auto startedAt = std::chrono::steady_clock::now();
    const bool started = co_await qCoro(*process).start(QIODevice::ReadOnly, timeout);
    if (!started) {
        throw ChildProcessError(QStringLiteral("%1 could not be started: %2").arg(program, process->errorString()).toStdString());
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
    const auto left = std::max(std::chrono::milliseconds(1), timeout - spent);
    const bool finished = co_await qCoro(*process).waitForFinished(left);
    if (!finished && process->state() != QProcess::NotRunning) {
        // Killed, not abandoned: a late child would still write its file or output.
        process->kill();
        co_await qCoro(*process).waitForFinished(std::chrono::milliseconds(2000));
        throw ChildProcessError(QStringLiteral("%1 timed out after %2 ms and was killed").arg(program).arg(timeout.count()).toStdString());
    }
    if (process->exitStatus() == QProcess::CrashExit) {
        throw ChildProcessError(QStringLiteral("%1 crashed").arg(program).toStdString());
    }
    ChildProcessResult result;
    result.exitCode = process->exitCode();
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

} // namespace rododav
