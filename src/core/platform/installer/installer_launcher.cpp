#include "core/platform/installer/installer_launcher.h"

#include "core/config/endpoints.h"

#include <stdexcept>

namespace rododav {

namespace {

    class AbsentInstallerLauncher : public InstallerLauncher {
    public:
        QStringList installerKinds() const override { return installerKindsFor(platformLabel()); }
        QCoro::Task<> launch(QString, QString) override
        {
            throw std::runtime_error("no installer backend on this platform");
            co_return;
        }
    };

} // namespace

QStringList installerKindsFor(const QString& platformLabel)
{
    if (platformLabel == QLatin1String("windows")) {
        return { QStringLiteral("msix"), QStringLiteral("nsis") };
    }
    if (platformLabel == QLatin1String("linux")) {
        return { QStringLiteral("deb") };
    }
    return {};
}

const Provider<InstallerLauncher> installerLauncherProvider { "installerLauncherProvider",
    [](Container&) -> std::unique_ptr<InstallerLauncher> { return std::make_unique<AbsentInstallerLauncher>(); } };

} // namespace rododav
