#include "core/platform/installer/platform_installer_launcher.h"

#include "core/platform/installer/installer_command.h"

#include <stdexcept>

namespace rododav {

QStringList PlatformInstallerLauncher::installerKinds() const
{
    return installerKindsFor(m_platformLabel);
}

QCoro::Task<> PlatformInstallerLauncher::launch(QString path, QString kind)
{
    const std::optional<InstallerCommand> command = installerKinds().contains(kind) ? installerCommandFor(kind, path) : std::nullopt;
    if (!command) {
        throw std::runtime_error(QStringLiteral("Cannot install a \"%1\" package here").arg(kind).toStdString());
    }
    startDetached(*command);
    co_return;
}

} // namespace rododav
