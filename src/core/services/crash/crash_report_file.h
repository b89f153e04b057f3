#pragma once

#include "core/services/crash/crash_report.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace rododav {

// The file of reports waiting for delivery: a JSON list of report objects.
// Saves replace the whole file atomically and are serialised on one writer
// thread in the order they were asked for; a save that a newer one has
// overtaken before it started is skipped, so an older list never lands over
// a newer one.
class CrashReportFile {
public:
    static inline const QString fileName = QStringLiteral("talvo_crash_reports.json");

    // The per-user, owner-only cache folder (created on first use) and the file name.
    static QString defaultPath();

    explicit CrashReportFile(QString path);
    ~CrashReportFile(); // waits for the saves under way
    CrashReportFile(const CrashReportFile&) = delete;
    CrashReportFile& operator=(const CrashReportFile&) = delete;

    const QString& path() const { return m_path; }

    struct LoadResult {
        QList<CrashReport> reports; // those read before a failure stay
        QString error;              // empty when the whole file was read (or there was none)
    };

    // Reads the file off the event loop, behind any save still under way.
    QCoro::Task<LoadResult> load(Instant now);
    // The same on the calling thread, for the last moments of a crashing process.
    LoadResult loadNow(const Instant& now) const;
    // Reads file text: a list whose object elements are reports; other elements are skipped.
    static LoadResult parse(const QByteArray& text, const Instant& now);

    // Saves `reports` as they are at the call. The task gives an error text,
    // empty on success.
    QCoro::Task<QString> save(const QList<CrashReport>& reports);
    // Saves on the calling thread, ahead of every save not yet started.
    QString saveNow(const QList<CrashReport>& reports);

    static QByteArray serialise(const QList<CrashReport>& reports);

private:
    QString writeIfNewest(quint64 generation, const QByteArray& text);

    QString m_path;
    std::mutex m_writeMutex;
    std::atomic<quint64> m_generation{0};
    QThreadPool m_writer; // one thread
};

} // namespace rododav
