#pragma once

#include "core/platform/installer/installer_launcher.h"

namespace rododav {

// Starts an msix package through PowerShell's Add-AppPackage or an NSIS
// installer silently, detached.
class WindowsInstallerLauncher : public InstallerLauncher {
public:
    QStringList installerKinds() const override;
    QCoro::Task<> launch(QString path, QString kind) override;
};

} // namespace rododav
