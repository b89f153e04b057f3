/*
 * Creates owner-only folders and writes files so that a reader never sees a half-written file.
 * ensurePrivateFolder creates a folder with its parents and resets its permissions to the owner
 * alone; privateCacheFolder and writePrivateFileAtomically both go through it before use. The file
 * writer reports failure as text, empty on success.
 */
#include "core/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace rododav {

bool ensurePrivateFolder(const QString& path)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path)) {
        return false;
    }
    // Permissions are reset even on a folder that already exists, so an existing folder also ends
    // up owner-only.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString privateCacheFolder(const QString& subfolder)
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!subfolder.isEmpty()) {
        path += QLatin1Char('/') + subfolder;
    }
    // The path is returned whether or not the folder could be prepared.
    ensurePrivateFolder(path);
    return path;
}

QString writePrivateFileAtomically(const QString& filePath, const QByteArray& content)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!ensurePrivateFolder(folder)) {
        return QStringLiteral("cannot create %1").arg(folder);
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // The owner-only permissions are set while the file is still open for writing, before any
    // content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(content) != content.size()) {
        // Cancelling on a short write leaves any earlier file at this path untouched, since
        // QSaveFile replaces it only on commit.
        file.cancelWriting();
        return file.errorString();
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

} // namespace rododav
