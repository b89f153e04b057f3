#include "core/platform/installer/installer_command.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>

namespace rododav {

std::optional<InstallerCommand> installerCommandFor(const QString& kind, const QString& path)
{
    if (!QDir::isAbsolutePath(path)) {
        return std::nullopt;
    }
    const QString native = QDir::toNativeSeparators(path);
    if (kind == QLatin1String("deb")) {
        return InstallerCommand { QStringLiteral("pkexec"),
            { QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("--yes"), native }, {} };
    }
    if (kind == QLatin1String("msix")) {
        const QString script
            = QStringLiteral("Add-AppPackage -Path $env:%1 -ForceApplicationShutdown").arg(QString::fromLatin1(kInstallerPathVariable));
        return InstallerCommand { QStringLiteral("powershell.exe"),
            { QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                QStringLiteral("-Command"), script },
            { { QString::fromLatin1(kInstallerPathVariable), native } } };
    }
    if (kind == QLatin1String("nsis")) {
        return InstallerCommand { native, { QStringLiteral("/SILENT"), QStringLiteral("/RESTARTAPPLICATIONS") }, {} };
    }
    return std::nullopt;
}

void startDetached(const InstallerCommand& command)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (!command.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : command.environment) {
            environment.insert(name, value);
        }
        process.setProcessEnvironment(environment);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw std::runtime_error(
            QStringLiteral("Could not start the installer (%1): %2").arg(command.program, process.errorString()).toStdString());
    }
}

} // namespace rododav
