/*
 * Finds the crash records in a folder whose writing process has ended, and deletes a record on
 * request. A living writer is told apart by whether a non-blocking shared flock on its file can be
 * taken. `readEndedRecords` lists the files with the record suffix in name order, skips this
 * process's own record, and keeps the path and text of each file that `readIfEnded` could open,
 * lock and read. On Windows no record is ever read.
 */
#include "core/services/crash/native_crash_records.h"

#include "core/services/crash/native_crash_handler.h"
#include "core/services/crash/native_crash_record.h"

#include <QDir>
#include <QFile>

#include <optional>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace rododav::native_crash {

namespace {
#ifndef _WIN32
    // The text of a record whose process has ended; nothing while the
    // process that wrote it still holds its lock.
    std::optional<QByteArray> readIfEnded(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::nullopt;
        }
        std::optional<QByteArray> text;
        // LOCK_NB makes this fail at once instead of waiting while the writer still holds its
        // lock. A failed open or lock gives nothing, so the record is tried again on a later call.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            QFile file;
            // DontCloseHandle leaves the descriptor with this function, which closes it exactly
            // once below, whether or not the read happened.
            if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
                text = file.readAll();
            }
        }
        ::close(fd);
        return text;
    }
#else
    std::optional<QByteArray> readIfEnded(const QString&)
    {
        return std::nullopt;
    }
#endif
} // namespace

QList<StoredRecord> readEndedRecords(const QString& folder)
{
    QList<StoredRecord> records;
    const QString own = ownRecordPath();
    const QDir dir(folder);
    const QStringList names
        = dir.entryList({ QStringLiteral("*") + QLatin1String(native_crash_format::fileSuffix) }, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // This process's own record belongs to a process that is still running, so it is never
        // returned.
        if (path == own) {
            continue;
        }
        if (std::optional<QByteArray> text = readIfEnded(path)) {
            records.append({ path, std::move(*text) });
        }
    }
    return records;
}

QString removeRecord(const QString& path)
{
    QFile file(path);
    // A record that is already gone counts as removed and gives the empty text.
    if (!file.exists() || file.remove()) {
        return {};
    }
    return file.errorString();
}

} // namespace rododav::native_crash
