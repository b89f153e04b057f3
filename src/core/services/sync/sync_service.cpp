/*
 * Keeps the three offline queues moving and reports on them: one timer runs the health probe,
 * another runs a replay pass, and both are started through fireAndForget so a failure is logged
 * rather than thrown. A pass replays operations, then screenshots, then verifications through the
 * lane engine with the rules from QueuePolicies. It then deletes completed rows, wipes the log
 * when any image or row went, and publishes a status. Connectivity is online or offline, and after
 * a return the back-online hold keeps the published online flag false until the operations queue
 * has been replayed once. Every coroutine checks a QPointer after each await, because the service
 * may be destroyed while it waits.
 */
#include "core/services/sync/sync_service.h"

#include "core/container/container.h"
#include "core/database/database_error.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/services/sync/replay_verdict.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/util/wakeup.h"

#include <utility>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SyncService";
} // namespace

SyncService::SyncService(
    std::shared_ptr<AppDatabase> database, HttpClient& client, QString healthUrl, Clock clock, Timing timing, QObject* parent)
    : QObject(parent), m_database(std::move(database)), m_probe(client, std::move(healthUrl), timing.probeReceiveTimeout),
      m_policies(m_database, client), m_lanes(*this, this), m_clock(std::move(clock)), m_timing(timing)
{
    // The policies' signals are passed on unchanged, so listeners connect only to the service.
    connect(&m_policies, &QueuePolicies::operationReplayed, this, &SyncService::operationReplayed);
    connect(&m_policies, &QueuePolicies::screenshotUploaded, this, &SyncService::screenshotUploaded);
    connect(&m_probeTimer, &QTimer::timeout, this, [this] { fireAndForget(checkConnectivity(), QStringLiteral("SyncService")); });
    connect(&m_passTimer, &QTimer::timeout, this, [this] { fireAndForget(syncAll(), QStringLiteral("SyncService")); });
    // Any answer while offline says the server is back, without waiting
    // for the next probe. The probe's own answer is the probe's to handle,
    // and a pass's own answers (requests still in flight when one of them
    // found the server gone) say nothing about it.
    connect(&client, &HttpClient::answered, this, [this] {
        if (m_connectivity == ConnectivityStatus::offline && !m_probe.inFlight() && !m_syncing) {
            backOnline();
        }
    });
}

// The live channel reconnecting is treated like a probe that succeeds.
void SyncService::serverReached()
{
    if (m_connectivity == ConnectivityStatus::offline) {
        // backOnline starts its own pass, so returning here avoids asking for a second one.
        backOnline();
        return;
    }
    fireAndForget(syncAll(), QStringLiteral("SyncService"));
}

void SyncService::backOnline()
{
    log::info(kComponent, QStringLiteral("Back online — triggering sync"));
    m_connectivity = ConnectivityStatus::online;
    // Views learn that the server is back only once the queued commands
    // have been replayed (see syncAll).
    m_backOnlineHold = true;
    // A pass already under way compares this generation with the one it saw at start, so it cannot
    // lift a hold it did not begin with. If such a pass is running, the syncAll below returns at
    // once and the hold stays until a later pass starts with it set.
    ++m_holdGeneration;
    fireAndForget(syncAll(), QStringLiteral("SyncService"));
}

void SyncService::setOwnerSource(OwnerSource source)
{
    // Kept here for currentOwner and replayFilter, and handed to the database so that rows
    // inserted directly are stamped as well.
    m_ownerSource = source;
    m_database->setOwnerSource(std::move(source));
}

std::optional<RowOwner> SyncService::currentOwner() const
{
    if (!m_ownerSource) {
        return std::nullopt;
    }
    // A source that answers nothing becomes nobody; per the header, a row stamped with nobody is
    // never replayed.
    return m_ownerSource().value_or(RowOwner::nobody());
}

void SyncService::start()
{
    m_probeTimer.stop();
    m_passTimer.stop();
    fireAndForget(checkConnectivity(), QStringLiteral("SyncService"));
    m_probeTimer.start(m_timing.probeInterval);
    m_passTimer.start(m_timing.passInterval);
}

QString SyncService::healthUrlFor(const QString& apiBaseUrl)
{
    return HealthProbe::urlFor(apiBaseUrl);
}

std::chrono::seconds SyncService::_backoffFor(qint64 retryCount)
{
    return ReplayVerdict::backoffFor(retryCount);
}

std::chrono::seconds SyncService::_transientBackoffFor(
    qint64 retryCount, const std::optional<QDateTime>& lastAttempt, const std::optional<QDateTime>& nextAttemptAt)
{
    return ReplayVerdict::transientBackoffFor(retryCount, lastAttempt, nextAttemptAt);
}

// Only the permanent kind counts here; unauthorized, retry and the no-verdict kinds do not.
bool SyncService::_isPermanentError(std::exception_ptr error)
{
    return ReplayVerdict::of(error).kind == ReplayVerdict::Kind::permanent;
}

bool SyncService::_isTransientError(std::exception_ptr error)
{
    // True for offline and transient only; unauthorized and retry are not transient here.
    return ReplayVerdict::of(error).noVerdict();
}

std::optional<DueRowFilter> SyncService::replayFilter() const
{
    DueRowFilter filter;
    // Each fetch takes at most batchSize (50) due rows.
    filter.limit = batchSize;
    if (m_ownerSource) {
        filter.replayableBy = m_ownerSource();
        // With a source that gives no owner, no filter is returned, which the lane engine reads as
        // nobody signed in. Without a source, replayableBy stays unset and every row qualifies.
        if (!filter.replayableBy) {
            return std::nullopt;
        }
    }
    return filter;
}

void SyncService::wentOffline()
{
    // Published with the pass's next status, not now.
    m_connectivity = ConnectivityStatus::offline;
}

QCoro::Task<> SyncService::checkConnectivity()
{
    QPointer<SyncService> self(this);
    auto probe = m_probe.probe();
    const HealthProbe::Verdict verdict = co_await std::move(probe);
    if (!self) {
        co_return;
    }
    // Not sent says nothing about the server, so connectivity is left as it is.
    if (verdict == HealthProbe::Verdict::notSent) {
        log::info(kComponent, QStringLiteral("Health probe not sent: no connection came free in time"));
    } else if (verdict == HealthProbe::Verdict::answered) {
        if (m_connectivity == ConnectivityStatus::offline) {
            backOnline();
        } else if (!m_firstStatusSent) {
            m_firstStatusSent = true;
            _emitStatus();
        }
    } else if (m_connectivity == ConnectivityStatus::online) {
        log::info(kComponent, QStringLiteral("Went offline"));
        m_connectivity = ConnectivityStatus::offline;
        m_backOnlineHold = false;
        _emitStatus();
    }
}

QCoro::Task<> SyncService::syncAll()
{
    // A request made while a pass runs is dropped rather than queued; the pass timer brings the
    // next one.
    if (m_connectivity == ConnectivityStatus::offline || m_syncing) {
        co_return;
    }
    m_syncing = true;
    QPointer<SyncService> self(this);
    const bool heldAtStart = m_backOnlineHold;
    const quint64 holdAtStart = m_holdGeneration;
    try {
        co_await _syncOperations();
        if (!self) {
            co_return;
        }
        // The hold is lifted only when it was set at the start, is still set, and is still the
        // same hold. Example: a pass starts at generation 3 with the hold set; if the server drops
        // and returns during the pass, the generation becomes 4, and this pass leaves the new hold
        // for the pass that follows.
        if (heldAtStart && m_backOnlineHold && m_holdGeneration == holdAtStart) {
            m_backOnlineHold = false;
            _emitStatus();
        }
        co_await _syncScreenshots();
        if (!self) {
            co_return;
        }
        co_await _syncVerifications();
        if (!self) {
            co_return;
        }
        // Completed rows are cleared only after all three queues have run, whatever each queue's
        // outcome.
        co_await m_database->deleteCompletedOps();
        if (!self) {
            co_return;
        }
        const qint64 screenshotsGone = co_await m_database->deleteCompletedScreenshots();
        if (!self) {
            co_return;
        }
        const qint64 verificationsGone = co_await m_database->deleteCompletedVerifications();
        if (!self) {
            co_return;
        }
        // Reading the flag also resets it, so each deletion triggers a log wipe only once.
        const bool imagesDeleted = m_policies.takeImagesDeleted();
        if (imagesDeleted || screenshotsGone > 0 || verificationsGone > 0) {
            // The log still holds the deleted images as they were.
            co_await m_database->wipeLog();
            if (!self) {
                co_return;
            }
        }
        _emitStatus();
    } catch (const DatabaseTooNewError&) {
        // Said once, by the database, when it refused the file.
    } catch (const AwaitAbandoned&) {
        // The event loop ended with the pass under way (at exit): nothing failed.
    } catch (...) {
        log::error(kComponent, QStringLiteral("Sync error: ") + describeException(std::current_exception()));
    }
    // Also reached after a caught exception, so a failed pass does not block later ones; when the
    // service is gone, nothing is touched.
    if (self) {
        m_syncing = false;
    }
}

QCoro::Task<> SyncService::_syncOperations()
{
    return m_lanes.replay(m_policies.operations());
}

QCoro::Task<> SyncService::_syncScreenshots()
{
    return m_lanes.replay(m_policies.screenshots());
}

QCoro::Task<> SyncService::_syncVerifications()
{
    return m_lanes.replay(m_policies.verifications());
}

QCoro::Task<> SyncService::queueCommand(EntryCommand command, std::optional<RowOwner> owner)
{
    // Made once, or the live attempt's: every replay of the row sends the same key.
    const QString key = !command.idempotencyKey.isEmpty() ? command.idempotencyKey
                                                          : EntryCommand::keyFor(command.type(), command.entryId, nowFrom(m_clock));
    const QString type = command.type();
    const QString entryId = command.entryId;
    auto record = PendingOperationsCompanion::insert(type, entryId, key, QString::fromUtf8(command.body().toJson()));
    record.owner = std::move(owner); // absent: the database reads the session now, before any wait
    QPointer<SyncService> self(this);
    auto insert = m_database->insertOp(std::move(record));
    // An insert error is rethrown here to the caller, before anything is logged or published.
    co_await std::move(insert);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Queued operation: %1 for %2").arg(type, entryId));
    _emitStatus();
}

QCoro::Task<> SyncService::queueScreenshot(ScreenshotUpload upload)
{
    // The entry id travels inside the metadata; the column stays NULL.
    auto record = PendingScreenshotsCompanion::insert(upload.timestamp.toDateTime(), upload.filename, upload.imageBytes, std::nullopt,
        QString::fromUtf8(upload.queuedMetadata().toJson()));
    // When the upload has no owner, the database stamps whoever is signed in at insert time.
    record.owner = upload.owner;
    QPointer<SyncService> self(this);
    auto insert = m_database->insertScreenshot(std::move(record));
    co_await std::move(insert);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Queued screenshot: ") + upload.filename);
    _emitStatus();
}

QCoro::Task<qint64> SyncService::getPendingCount()
{
    return m_database->countPending();
}

QCoro::Task<bool> SyncService::hasQueuedCommands(QString entryId)
{
    auto count = m_database->countPendingOps(std::move(entryId));
    // Counts the entry's pending operations of any type; hasQueuedStop below narrows the count to
    // type "stop".
    co_return co_await std::move(count) > 0;
}

QCoro::Task<bool> SyncService::hasQueuedStop(QString entryId)
{
    auto count = m_database->countPendingOps(std::move(entryId), QStringLiteral("stop"));
    co_return co_await std::move(count) > 0;
}

void SyncService::_emitStatus(std::optional<QString> message)
{
    // Publishing waits on the database, so the status is emitted later and is not sent on this
    // call stack.
    fireAndForget(publish(std::move(message)), QStringLiteral("SyncService"));
}

void SyncService::publishStatus(std::optional<QString> message)
{
    _emitStatus(std::move(message));
}

QCoro::Task<> SyncService::publish(std::optional<QString> message)
{
    // The online flag is the one of the moment of publishing; the count
    // follows once the database has answered.
    const bool online = m_connectivity == ConnectivityStatus::online && !m_backOnlineHold;
    QPointer<SyncService> self(this);
    qint64 pending = 0;
    try {
        auto count = m_database->countPending();
        pending = co_await std::move(count);
    } catch (const DatabaseTooNewError&) {
        // A file this build cannot read holds nothing it could send.
    }
    if (!self) {
        co_return;
    }
    if (pending == 0) {
        m_held.clear(); // gone some other way (a queue emptied on sign-out)
    }
    std::optional<QString> held;
    // Any held row yields one fixed message, however many rows are held.
    if (!m_held.isEmpty()) {
        held = QStringLiteral("server reply not understood");
    }
    emit statusPublished(SyncStatus { online, pending, std::move(message), std::move(held) });
}

} // namespace rododav

namespace rododav {
// The process's sync service over the process-wide database and the
// configured client.
const Provider<SyncService> syncServiceProvider { "syncServiceProvider", [](Container& container) {
                                                     // Built with the default clock and timing, using the
                                                     // health URL taken from the resolved API base URL.
                                                     return std::make_unique<SyncService>(container.read(databaseProvider),
                                                         container.read(httpClientProvider),
                                                         SyncService::healthUrlFor(resolveApiBaseUrl()));
                                                 } };
} // namespace rododav
