#pragma once

#include "core/services/crash/crash_report.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <QFuture>

#include <functional>
#include <mutex>
#include <optional>

namespace rododav {

// The file of reports waiting for delivery: a JSON list of report objects.
// Saves replace the whole file atomically, one at a time on one writer
// thread. Each list saved carries the version of the pending list it was
// taken from; a list older than the one last written is never written, so
// an older list never lands over a newer one.
class CrashReportFile {
public:
    static inline const QString fileName = QStringLiteral("talvo_crash_reports.json");
    // Writes `text` as the whole file; gives an error text, empty on success.
    using Writer = std::function<QString(const QString& path, const QByteArray& text)>;

    // A pending list as it was at one moment, and its version (higher is newer).
    struct Snapshot {
        QList<CrashReport> reports;
        quint64 version = 0;
    };

    // The per-user, owner-only cache folder (created on first use) and the file name.
    static QString defaultPath();

    // Without `writer`, the file is written atomically with owner-only rights.
    explicit CrashReportFile(QString path, Writer writer = {});
    ~CrashReportFile(); // waits for the saves under way
    CrashReportFile(const CrashReportFile&) = delete;
    CrashReportFile& operator=(const CrashReportFile&) = delete;

    const QString& path() const { return m_path; }

    struct LoadResult {
        QList<CrashReport> reports; // those read before a failure stay
        QString error; // empty when the whole file was read (or there was none)
    };

    // Reads the file off the event loop, behind any save still under way.
    QCoro::Task<LoadResult> load(Instant now);
    // The same on the calling thread, for the last moments of a crashing process.
    LoadResult loadNow(const Instant& now) const;
    // Reads file text: a list whose object elements are reports; other elements are skipped.
    static LoadResult parse(const QByteArray& text, const Instant& now);

    // Saves the list `latest` gives when the save begins, on the writer
    // thread, where the list is also turned into text: whoever changes the
    // list while this save waits needs no save of its own. The future gives
    // an error text, empty on success.
    QFuture<QString> saveLatest(std::function<Snapshot()> latest);
    // Saves on the calling thread, for the last moments of a crashing process.
    QString saveNow(const Snapshot& snapshot);
    // Blocks until every save asked for so far has ended.
    void waitForSaves();

    static QByteArray serialise(const QList<CrashReport>& reports);

private:
    QString writeIfNewest(quint64 version, const QList<CrashReport>& reports);

    QString m_path;
    Writer m_writeFile;
    std::mutex m_writeMutex;
    std::optional<quint64> m_writtenVersion; // guarded by m_writeMutex
    QThreadPool m_writer; // one thread
};

} // namespace rododav
