#pragma once

#include "core/platform/installer/installer_launcher.h"

#include <QFile>
#include <QList>
#include <QPair>

#include <stdexcept>

namespace rododav::test {

// Records each launch with whether the file was there and read-only at that
// moment; fails launches while `refuse` is set.
class FakeInstallerLauncher : public InstallerLauncher {
public:
    struct Launch {
        QString path;
        QString kind;
        QByteArray contents;
        bool readOnly = false;
    };

    QStringList installerKinds() const override { return kinds; }
    QCoro::Task<> launch(QString path, QString kind) override
    {
        QFile file(path);
        Launch seen { path, kind, {},
            !(QFile::permissions(path) & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)) };
        if (file.open(QIODevice::ReadOnly)) {
            seen.contents = file.readAll();
        }
        launches.append(seen);
        if (refuse) {
            throw std::runtime_error("Could not start the installer (pkexec): refused");
        }
        co_return;
    }

    QStringList kinds { QStringLiteral("deb") };
    QList<Launch> launches;
    bool refuse = false;
};

} // namespace rododav::test
