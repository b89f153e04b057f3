#pragma once

#include "core/container/provider.h"
#include "core/database/app_database.h"
#include "core/services/api/entry_command.h"
#include "core/services/screenshots/screenshot_upload.h"
#include "core/services/sync/sync_status.h"
#include "core/util/clock.h"
#include "core/util/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace rododav {

class HttpClient;
template <class Row> struct ReplayPolicy;

// The sync service's intervals; tests shorten them.
struct SyncTiming {
    std::chrono::milliseconds probeInterval { std::chrono::seconds(30) };
    std::chrono::milliseconds passInterval { std::chrono::seconds(60) };
    std::chrono::milliseconds probeReceiveTimeout { std::chrono::seconds(5) };
};

// Keeps the offline queues moving: probes the server's health every 30 s,
// replays the due rows of the three queues (every 60 s, whenever the server
// comes back, and on every socket reconnection) and publishes a SyncStatus.
// It is also the way into the command and screenshot queues. It never stops:
// its timers and its status signal live until the process ends.
class SyncService : public QObject {
    Q_OBJECT

public:
    using OwnerSource = AppDatabase::OwnerSource;

    using Timing = SyncTiming;

    static constexpr int maxOpRetries = 5;
    static constexpr int maxScreenshotRetries = 3;
    static constexpr int maxVerificationRetries = 3;
    static constexpr int batchSize = 50;
    // Requests of one queue pass in flight at once, once the server has
    // answered one well: independent rows side by side, an entry's commands
    // still one after the other.
    static constexpr int maxInFlight = 6;
    // Images: an upload is bound by the link, not by waiting for answers, so
    // three keep it busy while the next two images are read ahead; more only
    // hold more megabytes in memory at once.
    static constexpr int maxUploadsInFlight = 3;

    // `healthUrl` is absolute. `clock` makes the idempotency keys (the
    // database has its own for the due rule); the system's when empty.
    SyncService(std::shared_ptr<AppDatabase> database, HttpClient& client, QString healthUrl, Clock clock = {}, Timing timing = {},
        QObject* parent = nullptr);

    // Who is signed in. A row queued without an owner of its own is stamped
    // with it when queued (with nobody while it gives nothing: such a row is
    // never replayed), and a pass replays only that owner's rows and rows
    // written before owners were recorded; while it gives nothing the queues
    // wait. Without a source every row replays. Also stamps rows inserted
    // directly into the database.
    void setOwnerSource(OwnerSource source);
    // The owner source's answer now, for a row to be queued later (a capture
    // whose upload may still fail): nobody while nobody is signed in; nothing
    // without a source.
    std::optional<RowOwner> currentOwner() const;

    // Restarts both timers and probes at once without waiting.
    void start();

    // One pass over the three queues; returns at once while offline or while
    // a pass runs.
    QCoro::Task<> syncAll();

    // Both complete when the row is stored; an insert error reaches the caller.
    //
    // A command on a time entry that failed for network reasons, or that
    // goes behind the entry's queued ones, stored as it goes out (its path,
    // body and key). Its key is the live attempt's, sent again with every
    // replay, so a request that reached the server before the connection
    // broke is not applied twice; empty makes one
    // (EntryCommand::keyFor with now). `owner` is who decided it; absent:
    // whoever is signed in at this call.
    QCoro::Task<> queueCommand(EntryCommand command, std::optional<RowOwner> owner = std::nullopt);
    // A screenshot whose live upload failed: its picture, capture time and
    // queued metadata, under the upload's owner (absent: whoever is signed in
    // at this call).
    QCoro::Task<> queueScreenshot(ScreenshotUpload upload);

    QCoro::Task<qint64> getPendingCount();
    // Whether commands of this entry wait in the queue: a new command for it
    // must go behind them, or the server would see them out of order.
    QCoro::Task<bool> hasQueuedCommands(QString entryId);
    // Whether a stop of this entry waits in the queue: the person ended it,
    // whatever the server still says.
    QCoro::Task<bool> hasQueuedStop(QString entryId);

    // The health probe (run by start() and the probe timer).
    QCoro::Task<> checkConnectivity();

    // The server was reached some other way: the live events channel
    // connected again. Offline, this is the server's return, as a probe
    // that succeeds (the replay starts at once); online, it starts a pass.
    // A request of the client that succeeds counts the same way.
    void serverReached();

    ConnectivityStatus connectivity() const { return m_connectivity; }
    bool isSyncing() const { return m_syncing; }
    const QString& healthUrl() const { return m_healthUrl; }

    // The probe's address: the API base URL without one trailing "/api", then "/health".
    static QString healthUrlFor(const QString& apiBaseUrl);

    // 2 s shifted left by the retry count (0..8), at most 300 s.
    static std::chrono::seconds _backoffFor(qint64 retryCount);
    // The wait after a transient failure, which leaves the retry count as it
    // is: twice the row's previous wait (its next attempt minus its last),
    // at least _backoffFor(retryCount), at most 300 s.
    static std::chrono::seconds _transientBackoffFor(
        qint64 retryCount, const std::optional<QDateTime>& lastAttempt, const std::optional<QDateTime>& nextAttemptAt);
    // An answer 400..499 other than 401, 408 and 429.
    static bool _isPermanentError(std::exception_ptr error);
    // No verdict on the row: a connect, send or receive time-out, a
    // connection failure or one closed without an answer, an answer 408, 429
    // or 500..599, a redirect not followed, or a success that is not the
    // answer the call expects. It never counts toward a retry limit.
    static bool _isTransientError(std::exception_ptr error);

signals:
    // The status stream: a status reaches whoever listens at that moment.
    void statusPublished(const rododav::SyncStatus& status);
    // A queued command reached the server: its entry changed there.
    void operationReplayed(const QString& type, const QString& entryId);
    // A queued screenshot went through (today's summary counts it).
    void screenshotUploaded(
        const std::optional<rododav::RowOwner>& owner, const QDateTime& capturedAt, std::optional<qint64> activityLevel);

private:
    // offline and transient leave no verdict on the row; offline also ends
    // the queue pass and the service counts as offline.
    enum class Attempt { permanent, unauthorized, offline, transient, retry };
    struct Failure {
        Attempt kind;
        QString text;
        bool unreadable = false; // a success whose body is not the expected answer
    };
    // The one queue pass, run with each queue's policy.
    template <class Row> struct ReplayRun;
    template <class Row> QCoro::Task<> _replay(ReplayPolicy<Row> policy);
    template <class Row> QCoro::Task<> _replayLanes(std::shared_ptr<ReplayRun<Row>> run);
    // Marks one answered row (with the others answered meanwhile) and
    // completes once that transaction has committed.
    template <class Row> QCoro::Task<> markAnswered(std::shared_ptr<ReplayRun<Row>> run, qint64 id);
    ReplayPolicy<PendingOperation> operationsPolicy();
    ReplayPolicy<PendingScreenshot> screenshotsPolicy();
    ReplayPolicy<PendingVerification> verificationsPolicy();
    QCoro::Task<> _syncOperations();
    QCoro::Task<> _syncScreenshots();
    QCoro::Task<> _syncVerifications();
    QCoro::Task<> _executeOperation(PendingOperation row);
    // Images being read for screenshots about to be sent, by row id.
    using ImagesReadAhead = std::unordered_map<qint64, QCoro::Task<std::optional<QByteArray>>>;
    QCoro::Task<> _sendQueuedScreenshot(PendingScreenshot row, std::shared_ptr<ImagesReadAhead> images);
    QCoro::Task<> _uploadScreenshot(PendingScreenshot row);
    QCoro::Task<> _uploadVerification(PendingVerification row);
    QCoro::Task<> publish(std::optional<QString> message);
    void _emitStatus(std::optional<QString> message = std::nullopt);

    static Failure classify(std::exception_ptr error);
    std::optional<DueRowFilter> replayFilter() const; // nothing: nobody signed in
    void goOfflineFromReplay();
    void backOnline();
    // Rows whose last answer was a success the app cannot read, by queue and
    // id: the person is told once, while any is held (SyncStatus::held).
    // noteUnreadable() is true when the row was not held yet.
    bool noteUnreadable(const QString& queue, qint64 id);
    void forgetUnreadable(const QString& queue, qint64 id);

    std::shared_ptr<AppDatabase> m_database;
    QPointer<HttpClient> m_client;
    QString m_healthUrl;
    Clock m_clock;
    Timing m_timing;
    OwnerSource m_ownerSource;
    ConnectivityStatus m_connectivity = ConnectivityStatus::online;
    QTimer m_probeTimer;
    QTimer m_passTimer;
    bool m_syncing = false;
    int m_probing = 0; // probes in flight
    bool m_firstStatusSent = false;
    bool m_backOnlineHold = false;
    bool m_imagesDeleted = false; // by this pass: the log is wiped at its end
    quint64 m_holdGeneration = 0; // tells a pass whether the hold it saw is still the same one
    QSet<QString> m_unreadable; // "<queue>:<row id>"
};

extern const Provider<SyncService> syncServiceProvider;

} // namespace rododav
