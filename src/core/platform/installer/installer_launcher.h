#pragma once

#include "core/container/provider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace rododav {

// Starts a verified installer detached from the app, so that it outlives the
// app it replaces. `launch` completes once the installer's process has
// started and throws when it could not be started.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;

    // The installer kinds this build can start ("deb" on Linux, "msix" and
    // "nsis" on Windows).
    virtual QStringList installerKinds() const = 0;
    virtual QCoro::Task<> launch(QString path, QString kind) = 0;
};

// The kinds of the build's platform label ("linux", "windows").
QStringList installerKindsFor(const QString& platformLabel);

// Without an installed backend: the build's kinds, and every launch throws.
extern const Provider<InstallerLauncher> installerLauncherProvider;

} // namespace rododav
