#include "core/services/crash/crash_report_file.h"

#include "core/storage/private_files.h"
#include "core/util/json_fields.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace rododav {

namespace {
QCoro::Task<QString> awaitWritten(QFuture<QString> written)
{
    co_return co_await written;
}

QCoro::Task<CrashReportFile::LoadResult> awaitLoaded(QFuture<CrashReportFile::LoadResult> loaded)
{
    co_return co_await loaded;
}
} // namespace

QString CrashReportFile::defaultPath()
{
    return privateCacheFolder() + QLatin1Char('/') + fileName;
}

CrashReportFile::CrashReportFile(QString path) : m_path(std::move(path))
{
    m_writer.setMaxThreadCount(1);
}

CrashReportFile::~CrashReportFile()
{
    m_writer.waitForDone();
}

CrashReportFile::LoadResult CrashReportFile::parse(const QByteArray& text, const Instant& now)
{
    LoadResult result;
    try {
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
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, file.errorString()};
    }
    return parse(file.readAll(), now);
}

QCoro::Task<CrashReportFile::LoadResult> CrashReportFile::load(Instant now)
{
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

QCoro::Task<QString> CrashReportFile::save(const QList<CrashReport>& reports)
{
    // The text is taken now, so the save holds the list as it is at the call.
    const QByteArray text = serialise(reports);
    const quint64 generation = ++m_generation;
    QFuture<QString> written = QtConcurrent::run(&m_writer, [this, generation, text] { return writeIfNewest(generation, text); });
    return awaitWritten(std::move(written));
}

QString CrashReportFile::saveNow(const QList<CrashReport>& reports)
{
    const QByteArray text = serialise(reports);
    return writeIfNewest(++m_generation, text);
}

QString CrashReportFile::writeIfNewest(quint64 generation, const QByteArray& text)
{
    const std::lock_guard lock(m_writeMutex);
    if (generation < m_generation.load()) {
        return {}; // a newer list is on its way (or already written)
    }
    return writePrivateFileAtomically(m_path, text);
}

} // namespace rododav
