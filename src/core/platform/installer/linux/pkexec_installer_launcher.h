#pragma once

#include "core/platform/installer/installer_launcher.h"

namespace rododav {

// Installs a .deb package through the desktop's privilege prompt:
// `pkexec apt-get install --yes <path>`, started detached.
class PkexecInstallerLauncher : public InstallerLauncher {
public:
    QStringList installerKinds() const override;
    QCoro::Task<> launch(QString path, QString kind) override;
};

} // namespace rododav
