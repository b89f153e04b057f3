/*
 * Keeps the pending reports file. Loads and ordinary saves run on a pool of one thread, so they
 * happen in the order they were asked for. saveNow writes from the calling thread instead. Both
 * kinds of save go through writeIfNewest, whose mutex and last-written version keep an older
 * snapshot from replacing a newer one.
 */
#include "core/services/crash/crash_report_file.h"

#include "core/storage/private_files.h"
#include "core/util/json_fields.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace rododav {

namespace {
    QCoro::Task<CrashReportFile::LoadResult> awaitLoaded(QFuture<CrashReportFile::LoadResult> loaded)
    {
        // Wraps a QFuture into a QCoro task so that load can hand back a Task.
        co_return co_await loaded;
    }
} // namespace

QString CrashReportFile::defaultPath()
{
    return privateCacheFolder() + QLatin1Char('/') + fileName;
}

CrashReportFile::CrashReportFile(QString path, Writer writer) : m_path(std::move(path)), m_writeFile(std::move(writer))
{
    if (!m_writeFile) {
        // With no writer given, the file is written with writePrivateFileAtomically.
        m_writeFile = &writePrivateFileAtomically;
    }
    // A single thread runs queued saves and loads strictly one after another.
    m_writer.setMaxThreadCount(1);
}

CrashReportFile::~CrashReportFile()
{
    // Queued saves capture `this`, so the object must outlive them.
    waitForSaves();
}

void CrashReportFile::waitForSaves()
{
    m_writer.waitForDone();
}

CrashReportFile::LoadResult CrashReportFile::parse(const QByteArray& text, const Instant& now)
{
    LoadResult result;
    try {
        // Non-object elements are skipped. The first exception ends the read, keeping the reports
        // already parsed and setting error to its text.
        for (const QByteArray& element : jsonArrayElements(text)) {
            if (!element.startsWith('{')) {
                continue;
            }
            result.reports.append(CrashReport::fromJson(OrderedJsonObject::parse(element), now));
        }
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

CrashReportFile::LoadResult CrashReportFile::loadNow(const Instant& now) const
{
    QFile file(m_path);
    // A missing file is not an error: the result is empty with no error text.
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return { {}, file.errorString() };
    }
    return parse(file.readAll(), now);
}

QCoro::Task<CrashReportFile::LoadResult> CrashReportFile::load(Instant now)
{
    // Running on the writer pool makes the load wait behind every save queued before it.
    QFuture<LoadResult> loaded = QtConcurrent::run(&m_writer, [this, now] { return loadNow(now); });
    return awaitLoaded(std::move(loaded));
}

QByteArray CrashReportFile::serialise(const QList<CrashReport>& reports)
{
    QList<OrderedJsonObject> objects;
    objects.reserve(reports.size());
    for (const CrashReport& report : reports) {
        objects.append(report.toJson());
    }
    return toJsonArrayText(objects);
}

QFuture<QString> CrashReportFile::saveLatest(std::function<Snapshot()> latest)
{
    return QtConcurrent::run(&m_writer, [this, latest = std::move(latest)] {
        // Taken before the write lock: the last-moment save of a dying
        // thread holds the list's own lock while it waits for this one.
        const Snapshot snapshot = latest();
        return writeIfNewest(snapshot.version, snapshot.reports);
    });
}

QString CrashReportFile::saveNow(const Snapshot& snapshot)
{
    return writeIfNewest(snapshot.version, snapshot.reports);
}

QString CrashReportFile::writeIfNewest(quint64 version, const QList<CrashReport>& reports)
{
    const std::lock_guard lock(m_writeMutex);
    // Equal versions are written again; only strictly older ones are dropped. Example: after
    // version 5 is written, a save of 4 returns empty (counted as success) and leaves the file
    // unchanged.
    if (m_writtenVersion && version < *m_writtenVersion) {
        return {}; // a newer list is already on disk
    }
    const QString failure = m_writeFile(m_path, serialise(reports));
    if (failure.isEmpty()) {
        // The version advances only after a successful write, so a failed newer save does not
        // block a later retry of an older list.
        m_writtenVersion = version;
    }
    return failure;
}

} // namespace rododav
