#pragma once

#include "core/platform/installer/installer_launcher.h"

namespace rododav {

// Starts the installer kinds of one platform label ("linux": a .deb through
// the desktop's privilege prompt; "windows": an msix package through
// PowerShell's Add-AppPackage or an NSIS installer silently), each with its
// `installerCommandFor` command, detached. Any other kind, or a relative
// path, is refused.
class PlatformInstallerLauncher : public InstallerLauncher {
public:
    explicit PlatformInstallerLauncher(QString platformLabel) : m_platformLabel(std::move(platformLabel)) { }

    QStringList installerKinds() const override;
    QCoro::Task<> launch(QString path, QString kind) override;

private:
    QString m_platformLabel;
};

} // namespace rododav
