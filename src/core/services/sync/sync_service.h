#pragma once

#include "core/container/provider.h"
#include "core/database/app_database.h"
#include "core/services/api/entry_command.h"
#include "core/services/screenshots/screenshot_upload.h"
#include "core/services/sync/health_probe.h"
#include "core/services/sync/lane_engine.h"
#include "core/services/sync/queue_policies.h"
#include "core/services/sync/sync_status.h"
#include "core/util/clock.h"
#include "core/util/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class HttpClient;

// The sync service's intervals; tests shorten them.
struct SyncTiming {
    std::chrono::milliseconds probeInterval { std::chrono::seconds(30) };
    std::chrono::milliseconds passInterval { std::chrono::seconds(60) };
    std::chrono::milliseconds probeReceiveTimeout { std::chrono::seconds(5) };
};

// Keeps the offline queues moving: probes the server's health every 30 s
// (HealthProbe), replays the due rows of the three queues (every 60 s,
// whenever the server comes back, and on every socket reconnection; each
// queue's rules are its QueuePolicies, the pass the LaneEngine's) and
// publishes a SyncStatus. It is also the way into the command and screenshot
// queues. It never stops: its timers and its status signal live until the
// process ends.
class SyncService : public QObject, private ReplayHost {
    Q_OBJECT

public:
    using OwnerSource = AppDatabase::OwnerSource;

    using Timing = SyncTiming;

    static constexpr int maxOpRetries = QueuePolicies::maxOpRetries;
    static constexpr int maxScreenshotRetries = QueuePolicies::maxScreenshotRetries;
    static constexpr int maxVerificationRetries = QueuePolicies::maxVerificationRetries;
    static constexpr int batchSize = 50;
    static constexpr int maxInFlight = QueuePolicies::maxInFlight;
    static constexpr int maxUploadsInFlight = QueuePolicies::maxUploadsInFlight;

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
    const QString& healthUrl() const { return m_probe.url(); }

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
    QCoro::Task<> _syncOperations();
    QCoro::Task<> _syncScreenshots();
    QCoro::Task<> _syncVerifications();
    QCoro::Task<> publish(std::optional<QString> message);
    void _emitStatus(std::optional<QString> message = std::nullopt);
    void backOnline();

    // What the lane engine asks of the service.
    std::optional<DueRowFilter> replayFilter() const override; // nothing: nobody signed in
    void wentOffline() override;
    void publishStatus(std::optional<QString> message) override;
    HeldRows& heldRows() override { return m_held; }

    std::shared_ptr<AppDatabase> m_database;
    HealthProbe m_probe;
    QueuePolicies m_policies;
    LaneEngine m_lanes;
    Clock m_clock;
    Timing m_timing;
    OwnerSource m_ownerSource;
    ConnectivityStatus m_connectivity = ConnectivityStatus::online;
    QTimer m_probeTimer;
    QTimer m_passTimer;
    bool m_syncing = false;
    bool m_firstStatusSent = false;
    bool m_backOnlineHold = false;
    quint64 m_holdGeneration = 0; // tells a pass whether the hold it saw is still the same one
    HeldRows m_held;
};

extern const Provider<SyncService> syncServiceProvider;

} // namespace rododav
