/*
 * Holds the pending crash reports, each with a numeric id, under m_mutex together with a version
 * that every change increments. Captures append a report, then ask for a save and an upload. Work
 * from other threads is re-posted to the owner thread, and the terminate and fatal-message paths
 * are the exception. initialize collects device info, installs the hooks, loads the file and
 * merges it in front of reports captured earlier, then starts uploading and converting native
 * crash records. Saves are coalesced through one waiting CrashReportFile::saveLatest, uploads run
 * as a single looping pass, and whenIdle resolves once uploads, saves and conversions have all
 * ended.
 */
#include "core/services/crash/crash_reporter.h"

#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/platform/system_info/system_info.h"
#include "core/services/crash/crash_device_info_collector.h"
#include "core/services/crash/crash_hooks.h"
#include "core/services/crash/crash_report_upload.h"
#include "core/services/crash/native_crash_handler.h"
#include "core/services/crash/native_crash_records.h"
#include "core/services/crash/native_crash_symbolizer.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QCoroFuture>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace rododav {

namespace {
    constexpr const char* kComponent = "CrashReporter";
    constexpr std::chrono::milliseconds kSymbolizeTimeoutPerModule { 15000 };

    QCoro::Task<CrashDeviceInfo> collectFrom(const SystemInfo* system)
    {
        co_return collectCrashDeviceInfo(*system);
    }
} // namespace

CrashReporter& CrashReporter::instance()
{
    // Never destroyed: the terminate and message hooks may still fire while
    // the process's statics are being torn down.
    static auto* reporter = [] {
        CrashReporterOptions options;
        // The process-wide reporter posts reports with crash_upload::post and its default base
        // URL.
        options.upload = [](QByteArray body) { return crash_upload::post(std::move(body)); };
        return new CrashReporter(std::move(options));
    }();
    return *reporter;
}

CrashReporter::CrashReporter(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_file(m_options.filePath.isEmpty() ? CrashReportFile::defaultPath() : m_options.filePath, m_options.writeFile)
{
}

Instant CrashReporter::now() const
{
    // Report times are taken from the configured clock and converted to local time.
    return nowFrom(m_options.clock).toLocal();
}

CrashReporter::~CrashReporter()
{
    // Hooks are removed first, so no handler captures into a reporter being destroyed. Then queued
    // saves, whose snapshot lambda reads this object, are awaited.
    m_hooks.reset();
    // A waiting save reads the pending list, which goes with this object.
    m_file.waitForSaves();
}

void CrashReporter::setDeviceInfoCollector(DeviceInfoCollector collector)
{
    m_options.collectDeviceInfo = std::move(collector);
}

void CrashReporter::setUpload(Upload upload)
{
    m_options.upload = std::move(upload);
}

template <class F> bool CrashReporter::runOnOwnerThread(F&& work)
{
    // On the owner thread this returns false and the caller does the work itself. From any other
    // thread a copy of the call is queued, and the caller returns at once.
    if (QThread::currentThread() == thread()) {
        return false;
    }
    QMetaObject::invokeMethod(this, std::forward<F>(work), Qt::QueuedConnection);
    return true;
}

QCoro::Task<> CrashReporter::initialize(Container& container)
{
    // A collector is built from the container only when none was supplied. If the container cannot
    // provide system info, this is logged and the reporter runs without device info.
    if (!m_initialized && !m_options.collectDeviceInfo) {
        try {
            const SystemInfo* system = &container.read(systemInfoProvider);
            m_options.collectDeviceInfo = [system] { return collectFrom(system); };
        } catch (...) {
            log::error(kComponent, QStringLiteral("Device info collection error: ") + describeException(std::current_exception()));
        }
    }
    return initialize();
}

QCoro::Task<> CrashReporter::initialize()
{
    // A second call returns at once, so the setup runs only once.
    if (m_initialized) {
        co_return;
    }
    m_initialized = true;
    // self turns null if the reporter is destroyed during an await, and every resumption checks it
    // before touching members.
    QPointer<CrashReporter> self(this);

    if (m_options.collectDeviceInfo) {
        try {
            auto collecting = m_options.collectDeviceInfo();
            CrashDeviceInfo info = co_await std::move(collecting);
            if (!self) {
                co_return;
            }
            const std::lock_guard lock(m_mutex);
            m_deviceInfo = std::move(info);
        } catch (...) {
            if (!self) {
                co_return;
            }
            log::error(kComponent, QStringLiteral("Device info collection error: ") + describeException(std::current_exception()));
        }
    }

    // Hooks are installed after the device info is stored, so reports they capture carry it.
    if (m_options.installHooks) {
        m_hooks = std::make_unique<CrashHooks>(*this);
    }

    auto loading = m_file.load(now());
    CrashReportFile::LoadResult loaded = co_await std::move(loading);
    if (!self) {
        co_return;
    }
    if (!loaded.error.isEmpty()) {
        log::error(kComponent, QStringLiteral("Load error: ") + loaded.error);
    }
    {
        // Reports captured before the load are newer than the file's.
        const std::lock_guard lock(m_mutex);
        // File reports come first and get fresh ids. Example: a file holding f1 and f2 plus an
        // earlier capture c1 gives [f1, f2, c1], and dropOverflow trims from the front.
        QList<Pending> merged;
        for (CrashReport& report : loaded.reports) {
            merged.append({ m_nextId++, std::move(report) });
        }
        merged.append(m_pending);
        m_pending = std::move(merged);
        ++m_version;
        m_loaded = true;
        dropOverflow();
    }
    // A save asked for before the load was deferred, because writing then would have replaced the
    // file's reports.
    if (m_saveAfterLoad) {
        m_saveAfterLoad = false;
        startSave();
    }
    startUpload();
    if (!m_options.nativeCrashFolder.isEmpty()) {
        fireAndForget(_convertNativeCrashes(), QString::fromLatin1(kComponent));
    }
}

void CrashReporter::catchFatalSignals()
{
    // Without a folder from the options, the default crash folder is used and kept for the
    // conversion pass.
    if (m_options.nativeCrashFolder.isEmpty()) {
        m_options.nativeCrashFolder = native_crash::defaultFolder();
    }
    const QString failure = native_crash::install(m_options.nativeCrashFolder, appVersion());
    if (!failure.isEmpty()) {
        log::warning(kComponent, QStringLiteral("Fatal signals are not recorded: ") + failure);
    }
}

bool CrashReporter::isPending(const CrashReport& report) const
{
    const std::lock_guard lock(m_mutex);
    // A report counts as pending when type, timestamp and error text all match.
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [&report](const Pending& pending) {
        return pending.report.type() == report.type() && pending.report.timestamp() == report.timestamp()
            && pending.report.error() == report.error();
    });
}

QCoro::Task<> CrashReporter::_convertNativeCrashes()
{
    QPointer<CrashReporter> self(this);
    // The InFlight guard undoes this increment on every exit, including early returns. After
    // destruction the guard does nothing.
    ++m_conversionsInFlight;
    // Whichever way this ends, waiters for an idle reporter hear of it.
    struct InFlight {
        QPointer<CrashReporter> reporter;
        ~InFlight()
        {
            if (reporter) {
                --reporter->m_conversionsInFlight;
                reporter->wakeIdleWaiters();
            }
        }
    } inFlight { self };

    const QString folder = m_options.nativeCrashFolder;
    // Record files are read on a pool thread, away from the event loop.
    QFuture<QList<native_crash::StoredRecord>> reading = QtConcurrent::run([folder] { return native_crash::readEndedRecords(folder); });
    const QList<native_crash::StoredRecord> stored = co_await reading;
    if (!self) {
        co_return;
    }
    QStringList finished; // removed at the end: records of processes that ended without a fatal signal
    QList<QPair<QString, NativeCrashRecord>> crashes;
    for (const native_crash::StoredRecord& file : stored) {
        if (std::optional<NativeCrashRecord> record = NativeCrashRecord::parse(file.text)) {
            crashes.append({ file.path, std::move(*record) });
        } else {
            finished.append(file.path);
        }
    }
    // Sorted by crash time, so reports are appended oldest first. Records with equal times keep
    // their read order.
    std::stable_sort(crashes.begin(), crashes.end(), [](const auto& a, const auto& b) { return a.second.time < b.second.time; });

    for (const auto& [path, record] : std::as_const(crashes)) {
        auto naming = native_crash::symbolizedStack(record, kSymbolizeTimeoutPerModule);
        const QString stack = co_await std::move(naming);
        if (!self) {
            co_return;
        }
        CrashReport report = [&] {
            const std::lock_guard lock(m_mutex);
            // The device info used is this start's. The app version and time come from the record.
            return CrashReport(CrashReport::nativeCrashType, record.errorText(), stack, record.time, record.appVersion, m_deviceInfo);
        }();
        // A crash keeps its identity (type, error, time) from its record: a
        // start killed after storing the report and before removing the
        // record finds the report pending and adds it only once.
        if (!isPending(report)) {
            append(std::move(report));
            log::warning(kComponent, QStringLiteral("Native crash captured: ") + record.errorText());
        }
    }
    if (!crashes.isEmpty()) {
        auto saving = savePending();
        const QString failure = co_await std::move(saving);
        if (!self) {
            co_return;
        }
        // Removed only once their reports are on disk.
        if (failure.isEmpty()) {
            for (const auto& crash : std::as_const(crashes)) {
                finished.append(crash.first);
            }
        }
    }
    for (const QString& path : std::as_const(finished)) {
        const QString failure = native_crash::removeRecord(path);
        if (!failure.isEmpty()) {
            log::error(kComponent, QStringLiteral("Cannot remove crash record %1: %2").arg(path, failure));
        }
    }
    if (!crashes.isEmpty()) {
        startUpload();
    }
}

CrashReport CrashReporter::makeReport(const QString& type, const QString& error, const QString& stack) const
{
    const std::lock_guard lock(m_mutex);
    return CrashReport(type, error, stack, now(), appVersion(), m_deviceInfo);
}

void CrashReporter::append(CrashReport report)
{
    const std::lock_guard lock(m_mutex);
    m_pending.append({ m_nextId++, std::move(report) });
    ++m_version;
    dropOverflow();
}

void CrashReporter::dropOverflow()
{
    // Callers hold m_mutex. With maxPendingReports + 3 entries, the first three, which are the
    // oldest, are removed.
    const qsizetype excess = m_pending.size() - maxPendingReports;
    if (excess > 0) {
        m_pending.remove(0, excess);
        log::warning(kComponent, QStringLiteral("Dropped the %1 oldest reports: at most %2 are kept").arg(excess).arg(maxPendingReports));
    }
}

QList<CrashReport> CrashReporter::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    QList<CrashReport> reports;
    reports.reserve(m_pending.size());
    for (const Pending& entry : m_pending) {
        reports.append(entry.report);
    }
    return reports;
}

CrashReportFile::Snapshot CrashReporter::versionedSnapshot() const
{
    const std::lock_guard lock(m_mutex);
    // Reports and version are read under one lock, so the version matches the list exactly.
    // snapshot locks m_mutex again on this thread.
    return { snapshot(), m_version };
}

QList<CrashReport> CrashReporter::pendingReports() const
{
    return snapshot();
}

CrashDeviceInfo CrashReporter::deviceInfo() const
{
    const std::lock_guard lock(m_mutex);
    return m_deviceInfo;
}

void CrashReporter::captureException(std::exception_ptr error, const QString& stackTrace)
{
    captureException(describeException(error), stackTrace);
}

void CrashReporter::captureException(const QString& error, const QString& stackTrace)
{
    // Queued to the owner thread, so append, save and upload always start there.
    if (runOnOwnerThread([this, error, stackTrace] { captureException(error, stackTrace); })) {
        return;
    }
    append(makeReport(CrashReport::appErrorType, error, stackTrace));
    startSave();
    startUpload();
}

void CrashReporter::_captureFrameworkError(const QString& description, const QString& stackTrace)
{
    if (runOnOwnerThread([this, description, stackTrace] { _captureFrameworkError(description, stackTrace); })) {
        return;
    }
    if (isRepeatedFrameworkError(description)) {
        return;
    }
    append(makeReport(CrashReport::uiErrorType, description, stackTrace.isEmpty() ? CrashReport::noStackTrace : stackTrace));
    startSave();
    log::warning(kComponent, QStringLiteral("Toolkit error captured: ") + description);
}

bool CrashReporter::isRepeatedFrameworkError(const QString& description)
{
    const qint64 nowMs = now().millisecondsSinceEpoch();
    const auto found = m_recentFrameworkErrors.constFind(description);
    // Repeats of the same text within repeatWindowMs are dropped. If the clock went back and now
    // is earlier than the stored time, the text counts as new and its time is reset.
    if (found != m_recentFrameworkErrors.constEnd() && nowMs - *found < repeatWindowMs && nowMs >= *found) {
        return true;
    }
    // Once the map holds four times maxPendingReports texts, expired entries are pruned, and if it
    // is still that full it is emptied.
    if (m_recentFrameworkErrors.size() >= 4 * maxPendingReports) {
        m_recentFrameworkErrors.removeIf([nowMs](const auto& entry) { return nowMs - entry.value() >= repeatWindowMs; });
        if (m_recentFrameworkErrors.size() >= 4 * maxPendingReports) {
            // A flood of distinct texts: forget them rather than grow without bound.
            m_recentFrameworkErrors.clear();
        }
    }
    m_recentFrameworkErrors.insert(description, nowMs);
    return false;
}

void CrashReporter::captureBeforeExit(const QString& type, const QString& error, const QString& stackTrace)
{
    // This runs on the failing thread and holds the lock from the merge until the write, so no
    // other thread changes the list in between. append and versionedSnapshot take m_mutex again on
    // this thread.
    const std::lock_guard lock(m_mutex);
    if (!m_loaded) {
        // Writing now would replace the file's reports with this one alone.
        CrashReportFile::LoadResult stored = m_file.loadNow(now());
        QList<Pending> merged;
        for (CrashReport& report : stored.reports) {
            merged.append({ m_nextId++, std::move(report) });
        }
        merged.append(m_pending);
        m_pending = std::move(merged);
        ++m_version;
        m_loaded = true;
    }
    append(makeReport(type, error, stackTrace));
    const QString failure = m_file.saveNow(versionedSnapshot());
    if (!failure.isEmpty()) {
        log::error(kComponent, QStringLiteral("Save error: ") + failure);
    }
}

void CrashReporter::startSave()
{
    // Before the load, the request is only remembered, and initialize saves once the merge is
    // done.
    if (!m_loaded) {
        m_saveAfterLoad = true;
        return;
    }
    // A save that has not started yet will snapshot the list when it does, so a second one would
    // be redundant.
    if (isSaveWaiting()) {
        return; // the waiting save reads the list when it begins, this capture included
    }
    fireAndForget(_savePendingReports(), QString::fromLatin1(kComponent));
}

bool CrashReporter::isSaveWaiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_saveWaiting;
}

void CrashReporter::startUpload()
{
    fireAndForget(_uploadPending(), QString::fromLatin1(kComponent));
}

QCoro::Task<> CrashReporter::_savePendingReports()
{
    auto saving = savePending();
    co_await std::move(saving);
}

QCoro::Task<QString> CrashReporter::savePending()
{
    QPointer<CrashReporter> self(this);
    ++m_savesInFlight;
    // Joining a save that has not read the list yet gives the same result as
    // a save of one's own; only the save's starter logs its failure.
    const bool joined = isSaveWaiting();
    if (!joined) {
        {
            const std::lock_guard lock(m_mutex);
            m_saveWaiting = true;
        }
        // The flag is cleared under the lock just as the writer takes its snapshot, so any capture
        // after that point starts a save of its own.
        m_waitingSave = m_file.saveLatest([this] {
            const std::lock_guard lock(m_mutex);
            m_saveWaiting = false;
            return versionedSnapshot();
        });
    }
    QFuture<QString> saving = m_waitingSave;
    QString failure = co_await saving;
    if (!self) {
        // After destruction the counters are left untouched.
        co_return failure;
    }
    --m_savesInFlight;
    if (!failure.isEmpty() && !joined) {
        log::error(kComponent, QStringLiteral("Save error: ") + failure);
    }
    wakeIdleWaiters();
    co_return failure;
}

QCoro::Task<> CrashReporter::_uploadPending()
{
    // Before the load nothing is sent, and with no upload function nothing is ever sent.
    if (!m_loaded || !m_options.upload) {
        co_return; // initialize's own pass takes what was captured before it
    }
    // Only one pass runs at a time. A request made during it sets m_uploadAgain, and the running
    // pass loops once more.
    if (m_uploadRunning) {
        m_uploadAgain = true;
        co_return;
    }
    m_uploadRunning = true;
    QPointer<CrashReporter> self(this);
    bool failed = false;
    do {
        m_uploadAgain = false;
        QList<Pending> batch;
        {
            const std::lock_guard lock(m_mutex);
            // The list is copied so that posting happens without holding the lock.
            batch = m_pending;
        }
        if (batch.isEmpty()) {
            break;
        }
        for (const Pending& entry : batch) {
            try {
                auto posting = m_options.upload(entry.report.toJson().toJson());
                co_await std::move(posting);
            } catch (...) {
                if (!self) {
                    co_return;
                }
                log::error(kComponent, QStringLiteral("Upload failed, will retry: ") + describeException(std::current_exception()));
                failed = true;
                // The first failure ends the pass. Undelivered reports stay pending for the next
                // startUpload.
                break;
            }
            if (!self) {
                co_return;
            }
            // Only the delivered report goes; captures made meanwhile stay.
            const std::lock_guard lock(m_mutex);
            // Removal is by id, not position, because captures or overflow trimming may have
            // changed the list during the post.
            m_pending.removeIf([id = entry.id](const Pending& pending) { return pending.id == id; });
            ++m_version;
        }
        // The shortened list is saved after each batch, whether the batch completed or stopped at
        // a failure.
        auto saving = _savePendingReports();
        co_await std::move(saving);
        if (!self) {
            co_return;
        }
    } while (!failed && m_uploadAgain);
    m_uploadRunning = false;
    m_uploadAgain = false;
    wakeIdleWaiters();
}

QCoro::Task<> CrashReporter::whenIdle()
{
    if (!m_uploadRunning && m_savesInFlight == 0 && m_conversionsInFlight == 0) {
        co_return;
    }
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    QFuture<void> idle = waiter->future();
    m_idleWaiters.append(std::move(waiter));
    co_await idle;
}

void CrashReporter::wakeIdleWaiters()
{
    if (m_uploadRunning || m_savesInFlight > 0 || m_conversionsInFlight > 0) {
        return;
    }
    // The list is swapped out before finishing, so a resumed waiter that adds a new waiter does
    // not change the list being walked.
    const auto waiters = std::exchange(m_idleWaiters, {});
    for (const auto& waiter : waiters) {
        waiter->finish();
    }
}

} // namespace rododav
