#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace rododav {

// How one installer kind is started: a program with its arguments, each
// handed over as one argument (never through a shell), and variables added
// to the environment. Shared by the backends so it is tested on every build.
struct InstallerCommand {
    QString program;
    QStringList arguments;
    QList<QPair<QString, QString>> environment;

    bool operator==(const InstallerCommand&) const = default;
};

// "deb": pkexec apt-get install --yes <path>. "msix": Windows PowerShell
// without profile, non-interactive, execution policy bypassed, running
// Add-AppPackage on the path, which it reads from an environment variable, so
// nothing in the path is ever parsed as script. "nsis": the file itself with
// /SILENT /RESTARTAPPLICATIONS. Any other kind: none. `path` must be absolute
// (an argument that starts with "-" could be read as an option).
std::optional<InstallerCommand> installerCommandFor(const QString& kind, const QString& path);

// The variable through which the msix command receives the package path.
inline constexpr const char* kInstallerPathVariable = "RODODAV_INSTALLER_PATH";

// Starts `command` detached from this process; throws std::runtime_error
// naming the program when it cannot be started.
void startDetached(const InstallerCommand& command);

} // namespace rododav
