#pragma once

#include "core/services/crash/crash_report.h"
#include "core/services/crash/crash_report_file.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace rododav {

class Container;
class CrashHooks;

struct CrashReporterOptions {
    QString filePath; // empty: CrashReportFile::defaultPath()
    // Gathers the device information; logs its own failures and gives what
    // it gathered so far.
    std::function<QCoro::Task<CrashDeviceInfo>()> collectDeviceInfo;
    // Posts one report's JSON; throws on any failure, an error status included.
    std::function<QCoro::Task<>(QByteArray body)> upload;
    Clock clock; // empty: the system's; reports take its moment in local time
    // Writes the pending file, on the writer thread; empty: atomically, owner-only.
    CrashReportFile::Writer writeFile;
    bool installHooks = true; // the process-wide error hooks, on initialize
    // Where initialize looks for the records of fatal signals (and where
    // catchFatalSignals puts this process's); empty: nowhere, until
    // catchFatalSignals names the default folder.
    QString nativeCrashFolder;
};

// Records every uncaught error of the application and every error the view
// toolkit reports, keeps them in a per-user file until they are delivered and
// posts them one by one to the server. Works without a signed-in user.
//
// The process has one (`instance()`); tests build their own with fakes.
// Everything runs on the reporter's thread; captures from other threads are
// handed over to it, except the last-moment captures of a dying process,
// which are written synchronously where they happen.
class CrashReporter : public QObject {
    Q_OBJECT

public:
    using DeviceInfoCollector = std::function<QCoro::Task<CrashDeviceInfo>()>;
    using Upload = std::function<QCoro::Task<>(QByteArray body)>;
    using Options = CrashReporterOptions;

    // The newest reports kept; older ones are dropped first.
    static constexpr qsizetype maxPendingReports = 100;
    // The same toolkit error text is recorded at most once in this window: a
    // warning that repeats every frame must not fill the disk.
    static constexpr qint64 repeatWindowMs = 60'000;

    static CrashReporter& instance();

    explicit CrashReporter(Options options = {}, QObject* parent = nullptr);
    ~CrashReporter() override;

    // Start-up wires the real collaborators into the instance before initialize.
    void setDeviceInfoCollector(DeviceInfoCollector collector);
    void setUpload(Upload upload);

    // Once per process: collects the device information, installs the hooks,
    // loads the pending file and starts an upload pass. Later calls do nothing.
    QCoro::Task<> initialize();
    // The same, with the collaborators the options left open taken from the
    // container (the device information from systemInfoProvider).
    QCoro::Task<> initialize(Container& container);
    bool isInitialized() const { return m_initialized; }

    // Installs the fatal-signal handler (native_crash_handler.h) with this
    // process's record in the options' folder, else the default one, which
    // initialize then searches too. As early in start-up as possible.
    void catchFatalSignals();

    // Records an application error, saves and starts an upload; returns at once.
    void captureException(const QString& error, const QString& stackTrace);
    void captureException(std::exception_ptr error, const QString& stackTrace);

    // Records an error the view toolkit reported and saves it; it goes out
    // with the next upload. An empty stack stands for "No stack trace".
    void _captureFrameworkError(const QString& description, const QString& stackTrace = {});

    // For a process about to die (std::terminate, a fatal toolkit message):
    // records and writes the file on the calling thread before returning.
    void captureBeforeExit(const QString& type, const QString& error, const QString& stackTrace);

    // One upload pass over the pending reports, in order, stopping at the
    // first failure. Passes never overlap: asked for while one runs, the
    // running pass goes round once more instead.
    QCoro::Task<> _uploadPending();
    // Saves the pending list. Saves are coalesced: while one waits to begin,
    // a capture asks for no other, and the waiting one writes the list as it
    // is when it begins (turned into text off the event loop).
    QCoro::Task<> _savePendingReports();

    // Turns the records of fatal signals that ended earlier processes into
    // reports, once each: a record goes only after its report is stored,
    // and a record whose report is pending already adds none. initialize
    // starts it without waiting (naming the frames can take seconds).
    QCoro::Task<> _convertNativeCrashes();

    QList<CrashReport> pendingReports() const;
    CrashDeviceInfo deviceInfo() const;
    QString filePath() const { return m_file.path(); }

    // Completes when no save, no upload pass and no conversion of crash
    // records is under way (for tests and orderly shutdown).
    QCoro::Task<> whenIdle();

private:
    struct Pending {
        quint64 id;
        CrashReport report;
    };

    Instant now() const; // local time
    CrashReport makeReport(const QString& type, const QString& error, const QString& stack) const;
    void append(CrashReport report);
    void startSave();
    void startUpload();
    QCoro::Task<QString> savePending(); // gives the save's error text, empty on success
    bool isPending(const CrashReport& report) const;
    bool isRepeatedFrameworkError(const QString& description);
    void dropOverflow();
    void wakeIdleWaiters();
    QList<CrashReport> snapshot() const;
    CrashReportFile::Snapshot versionedSnapshot() const;
    bool isSaveWaiting() const;
    template <class F> bool runOnOwnerThread(F&& work);

    Options m_options;
    CrashReportFile m_file;
    std::unique_ptr<CrashHooks> m_hooks;

    // Guards the pending list and the device information, which the
    // last-moment captures read from whatever thread is dying.
    mutable std::recursive_mutex m_mutex;
    QList<Pending> m_pending;
    quint64 m_version = 0; // raised on every change of m_pending
    CrashDeviceInfo m_deviceInfo;
    quint64 m_nextId = 1;
    bool m_saveWaiting = false; // a save is queued and has not read the list yet
    QFuture<QString> m_waitingSave; // that save (event-loop thread only)

    bool m_initialized = false;
    bool m_loaded = false; // the file's reports are in the list
    bool m_saveAfterLoad = false; // a capture before the load asked for a save
    bool m_uploadRunning = false;
    bool m_uploadAgain = false;
    int m_savesInFlight = 0;
    int m_conversionsInFlight = 0;
    QHash<QString, qint64> m_recentFrameworkErrors; // text -> last recorded, ms since epoch
    QList<std::shared_ptr<QPromise<void>>> m_idleWaiters;
};

} // namespace rododav
