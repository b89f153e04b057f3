#include "core/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace rododav {

bool ensurePrivateFolder(const QString& path)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString privateCacheFolder(const QString& subfolder)
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!subfolder.isEmpty()) {
        path += QLatin1Char('/') + subfolder;
    }
    ensurePrivateFolder(path);
    return path;
}

} // namespace rododav
