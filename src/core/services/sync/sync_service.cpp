#include "core/services/sync/sync_service.h"

#include "core/container/container.h"
#include "core/database/database_error.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/network/http_error.h"
#include "core/network/idempotency_key.h"
#include "core/network/multipart_form.h"
#include "core/network/response_unwrap_interceptor.h"
#include "core/services/api/rododav_api.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/util/wakeup.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>

#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <list>
#include <utility>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SyncService";
} // namespace

SyncService::SyncService(
    std::shared_ptr<AppDatabase> database, HttpClient& client, QString healthUrl, Clock clock, Timing timing, QObject* parent)
    : QObject(parent), m_database(std::move(database)), m_client(&client), m_healthUrl(std::move(healthUrl)), m_clock(std::move(clock)),
      m_timing(timing)
{
    connect(&m_probeTimer, &QTimer::timeout, this, [this] { fireAndForget(checkConnectivity(), QStringLiteral("SyncService")); });
    connect(&m_passTimer, &QTimer::timeout, this, [this] { fireAndForget(syncAll(), QStringLiteral("SyncService")); });
    // Any answer while offline says the server is back, without waiting
    // for the next probe. The probe's own answer is the probe's to handle,
    // and a pass's own answers (requests still in flight when one of them
    // found the server gone) say nothing about it.
    connect(&client, &HttpClient::answered, this, [this] {
        if (m_connectivity == ConnectivityStatus::offline && m_probing == 0 && !m_syncing) {
            backOnline();
        }
    });
}

void SyncService::serverReached()
{
    if (m_connectivity == ConnectivityStatus::offline) {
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
    ++m_holdGeneration;
    fireAndForget(syncAll(), QStringLiteral("SyncService"));
}

void SyncService::setOwnerSource(OwnerSource source)
{
    m_ownerSource = source;
    m_database->setOwnerSource(std::move(source));
}

std::optional<RowOwner> SyncService::currentOwner() const
{
    if (!m_ownerSource) {
        return std::nullopt;
    }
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
    QString origin = apiBaseUrl;
    if (origin.endsWith(QLatin1String("/api"))) {
        origin.chop(4);
    }
    return origin + QStringLiteral("/health");
}

std::chrono::seconds SyncService::_backoffFor(qint64 retryCount)
{
    const qint64 shift = std::clamp<qint64>(retryCount, 0, 8);
    return std::chrono::seconds(std::clamp<qint64>(qint64(2) << shift, 2, 300));
}

std::chrono::seconds SyncService::_transientBackoffFor(
    qint64 retryCount, const std::optional<QDateTime>& lastAttempt, const std::optional<QDateTime>& nextAttemptAt)
{
    const std::chrono::seconds least = _backoffFor(retryCount);
    if (!lastAttempt || !nextAttemptAt) {
        return least;
    }
    const qint64 previous = lastAttempt->secsTo(*nextAttemptAt);
    return std::chrono::seconds(std::clamp<qint64>(previous * 2, least.count(), 300));
}

bool SyncService::_isPermanentError(std::exception_ptr error)
{
    return classify(error).kind == Attempt::permanent;
}

bool SyncService::_isTransientError(std::exception_ptr error)
{
    const Attempt kind = classify(error).kind;
    return kind == Attempt::offline || kind == Attempt::transient;
}

SyncService::Failure SyncService::classify(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        const std::optional<int> status = httpError.response() ? httpError.statusCode() : std::nullopt;
        if (status == 401) {
            // A session the refresh could not cure, or none at all: not the
            // row's fault. It waits, uncounted, until someone is signed in.
            return { Attempt::unauthorized, httpError.toString() };
        }
        if (status && *status >= 400 && *status <= 499 && *status != 408 && *status != 429) {
            return { Attempt::permanent, httpError.toString() };
        }
        if (status && (*status == 408 || *status == 429 || (*status >= 500 && *status <= 599))) {
            return { Attempt::transient, httpError.toString() };
        }
        if (status && *status >= 300 && *status <= 399) {
            // A redirect we do not follow (a captive portal, a proxy that
            // sends us elsewhere): the request never reached the API, so it
            // says nothing about the row. Said without its page, which is
            // somebody else's.
            return { Attempt::transient,
                QStringLiteral("HttpError(%1, %2): a redirect, not followed").arg(httpErrorKindName(httpError.kind())).arg(*status) };
        }
        if (status && *status >= 200 && *status <= 299) {
            // A success that is not the answer the call expects (a portal's
            // page, a cut-off body, an answer too large to read): the server
            // may never have had the request.
            return { Attempt::transient, httpError.toString(), true };
        }
        if (httpError.isNetworkFailure()) {
            // No verdict on the row. Offline only when the server could not
            // be reached; a wait for its answer (in practice also a
            // connection closed before it answered) or for one of our own
            // connections says nothing of that.
            const HttpErrorKind kind = httpError.kind();
            const bool unreachable
                = kind == HttpErrorKind::connectTimeout || kind == HttpErrorKind::sendTimeout || kind == HttpErrorKind::connectionError;
            return { unreachable ? Attempt::offline : Attempt::transient, httpError.toString() };
        }
        return { Attempt::retry, httpError.toString() };
    } catch (...) {
        return { Attempt::retry, describeException(error) };
    }
}

std::optional<DueRowFilter> SyncService::replayFilter() const
{
    DueRowFilter filter;
    filter.limit = batchSize;
    if (m_ownerSource) {
        filter.replayableBy = m_ownerSource();
        if (!filter.replayableBy) {
            return std::nullopt;
        }
    }
    return filter;
}

bool SyncService::noteUnreadable(const QString& queue, qint64 id)
{
    const QString key = queue + QLatin1Char(':') + QString::number(id);
    if (m_unreadable.contains(key)) {
        return false;
    }
    m_unreadable.insert(key);
    return true;
}

void SyncService::forgetUnreadable(const QString& queue, qint64 id)
{
    m_unreadable.remove(queue + QLatin1Char(':') + QString::number(id));
}

void SyncService::goOfflineFromReplay()
{
    // Published with the pass's next status, not now.
    m_connectivity = ConnectivityStatus::offline;
}

QCoro::Task<> SyncService::checkConnectivity()
{
    QPointer<SyncService> self(this);
    bool answered = false;
    bool noVerdict = false;
    if (m_client) {
        ++m_probing;
        try {
            HttpRequest request = HttpRequest::get(m_healthUrl);
            request.withReceiveTimeout(m_timing.probeReceiveTimeout);
            // Never behind the other requests: six stalled answers elsewhere
            // on the server are not the server gone.
            request.ownConnections = true;
            auto probe = m_client->fetch(request);
            co_await std::move(probe);
            answered = true;
        } catch (const HttpError& error) {
            // Any failure (time-out, refused, a status outside 200..299)
            // means offline, except a wait for one of our own connections.
            noVerdict = error.kind() == HttpErrorKind::connectionWait;
        } catch (...) {
        }
    }
    if (!self) {
        co_return;
    }
    if (m_client) {
        --m_probing;
    }
    if (noVerdict) {
        log::info(kComponent, QStringLiteral("Health probe not sent: no connection came free in time"));
    } else if (answered) {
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
        m_imagesDeleted = m_imagesDeleted || screenshotsGone > 0 || verificationsGone > 0;
        if (std::exchange(m_imagesDeleted, false)) {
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
    if (self) {
        m_syncing = false;
    }
}

// What one queue pass does with one queue: where its rows come from, how a
// row is sent and finished, its retry limit and what is said on the way.
template <class Row> struct ReplayPolicy {
    // A log line (empty: none) and a message to publish with it (none: nothing published).
    struct Said {
        QString line;
        std::optional<QString> message;
    };

    QString noun; // "Syncing n/m pending <noun>..."
    int maxRetries = 0;
    int inFlight = SyncService::maxInFlight;
    std::function<QCoro::Task<QList<Row>>(DueRowFilter)> fetch;
    std::function<QCoro::Task<qint64>(DueRowFilter)> count;
    std::function<QCoro::Task<>(Row)> send;
    // Rows of one lane are sent one after the other, in order; lanes go
    // out side by side.
    std::function<QString(const Row&)> lane;
    // Called with the first rows of the next lanes when a lane is taken, so
    // that what they need is read while others are on the wire.
    std::function<void(const Row&)> readAhead;
    int readAheadLanes = 0;
    std::function<QCoro::Task<>(QList<qint64>)> doneAll; // sent: marked (images: deleted) in one transaction
    std::function<QCoro::Task<>(qint64)> dead; // the limit reached, or refused by the server
    std::function<QCoro::Task<>(qint64, std::chrono::seconds)> retry; // a counted failure
    // An uncounted transient failure: the row backs off and keeps its place.
    std::function<QCoro::Task<>(qint64, std::chrono::seconds)> defer;

    std::function<QString(const Row&)> named; // "Op stop for <entry id>", "Screenshot 12"
    std::function<Said(const Row&)> givenUp;
    std::function<Said(const Row&)> sent;
    std::function<Said(const Row&, const QString& error)> refused;
    std::function<QString(const Row&, qint64 retryCount, const QString& error)> retried;
    std::function<QString(const Row&, std::chrono::seconds delay, const QString& error)> deferred;
};

namespace {
    // A 2xx that is not the answer the call expects fails the attempt like
    // an answer that never came: transient, the row keeps its place. What it
    // says names the answer's type and size, never its body, which can be
    // anybody's page.
    HttpError unexpectedAnswer(const HttpResponse& answer, const QString& why)
    {
        QString type = QString::fromLatin1(answer.headers.value("Content-Type")).simplified().left(80);
        type.removeIf([](QChar c) { return !c.isPrint(); });
        return HttpError(HttpErrorKind::unknown, answer.request, answer,
            QStringLiteral("The server's answer is not the one the call expects (%1; %2, %3 bytes).")
                .arg(why, type.isEmpty() ? QStringLiteral("no content type") : type, QString::number(answer.rawBody.size())));
    }

    // Calls whose answer is not read still expect the API's JSON: an object
    // (an envelope, whatever it holds) or nothing at all. A page of HTML, a
    // cut-off body, a list or a bare value is somebody else's answer.
    void requireJsonAnswer(const HttpResponse& answer)
    {
        if (answer.unwrapped || answer.data.isObject() || answer.rawBody.isEmpty()) {
            return;
        }
        throw unexpectedAnswer(answer, answer.data.isString() ? QStringLiteral("not JSON") : QStringLiteral("not a JSON object"));
    }
} // namespace

namespace {
    // The database calls of one queue: how its due rows are read and counted,
    // and how a failed row is put back.
    template <class Row> struct QueueCalls {
        QCoro::Task<QList<Row>> (AppDatabase::*fetch)(DueRowFilter);
        QCoro::Task<qint64> (AppDatabase::*count)(DueRowFilter);
        QCoro::Task<> (AppDatabase::*retry)(qint64, std::chrono::seconds);
        QCoro::Task<> (AppDatabase::*defer)(qint64, std::chrono::seconds);
    };

    // What every queue's policy does alike: its rows through `calls`, its
    // failed attempts said as "<attempt> failed (retry n): <error>" and
    // "<attempt> failed, next try in n s: <error>", and nothing said of a row
    // sent or given up unless the queue says otherwise.
    template <class Row>
    ReplayPolicy<Row> queuePolicy(
        std::shared_ptr<AppDatabase> db, QueueCalls<Row> calls, QString noun, int maxRetries, std::function<QString(const Row&)> attempt)
    {
        using Said = typename ReplayPolicy<Row>::Said;
        ReplayPolicy<Row> policy;
        policy.noun = std::move(noun);
        policy.maxRetries = maxRetries;
        policy.fetch = [db, fetch = calls.fetch](DueRowFilter filter) { return std::invoke(fetch, *db, filter); };
        policy.count = [db, count = calls.count](DueRowFilter filter) { return std::invoke(count, *db, filter); };
        policy.retry = [db, retry = calls.retry](qint64 id, std::chrono::seconds delay) { return std::invoke(retry, *db, id, delay); };
        policy.defer = [db, defer = calls.defer](qint64 id, std::chrono::seconds delay) { return std::invoke(defer, *db, id, delay); };
        policy.named = [attempt](const Row& row) { return QStringLiteral("%1 (row %2)").arg(attempt(row)).arg(row.id); };
        policy.givenUp = [](const Row&) { return Said {}; };
        policy.sent = [](const Row&) { return Said {}; };
        policy.retried = [attempt](const Row& row, qint64 retryCount, const QString& error) {
            return QStringLiteral("%1 failed (retry %2): %3").arg(attempt(row), QString::number(retryCount), error);
        };
        policy.deferred = [attempt](const Row& row, std::chrono::seconds delay, const QString& error) {
            return QStringLiteral("%1 failed, next try in %2 s: %3").arg(attempt(row), QString::number(delay.count()), error);
        };
        return policy;
    }

    // Rows that carry an image leave the queue at once, sent or discarded
    // (marking one would rewrite its image only for it to be deleted), and
    // the pass wipes the log at its end.
    template <class Row>
    void deleteWhenDone(ReplayPolicy<Row>& policy, std::shared_ptr<AppDatabase> db, QCoro::Task<> (AppDatabase::*remove)(QList<qint64>),
        bool& imagesDeleted)
    {
        policy.doneAll = [db, remove, &imagesDeleted](QList<qint64> ids) {
            imagesDeleted = true;
            return std::invoke(remove, *db, std::move(ids));
        };
        policy.dead = [db, remove, &imagesDeleted](qint64 id) {
            imagesDeleted = true;
            return std::invoke(remove, *db, QList<qint64> { id });
        };
    }
} // namespace

ReplayPolicy<PendingOperation> SyncService::operationsPolicy()
{
    using Said = ReplayPolicy<PendingOperation>::Said;
    const std::shared_ptr<AppDatabase> db = m_database;
    ReplayPolicy<PendingOperation> policy = queuePolicy<PendingOperation>(db,
        { &AppDatabase::getDuePendingOps, &AppDatabase::countDuePendingOps, &AppDatabase::incrementOpRetry, &AppDatabase::deferOp },
        QStringLiteral("operations"), maxOpRetries, [](const PendingOperation& row) { return QStringLiteral("Op ") + row.type; });
    policy.send = [this](PendingOperation row) { return _executeOperation(std::move(row)); };
    policy.lane = [](const PendingOperation& row) { return row.entryId; };
    policy.named = [](const PendingOperation& row) { return QStringLiteral("Op %1 for %2").arg(row.type, row.entryId); };
    policy.doneAll = [db](QList<qint64> ids) { return db->markOpsCompleted(std::move(ids)); };
    policy.dead = [db](qint64 id) { return db->markOpFailed(id); };
    policy.givenUp = [](const PendingOperation& row) {
        return Said { QStringLiteral("Op %1 permanently failed after %2 retries").arg(row.type).arg(maxOpRetries),
            QStringLiteral("Failed to sync %1 operation — data may be lost").arg(row.type) };
    };
    policy.sent = [](const PendingOperation& row) {
        return Said { EntryCommand::kindNamed(row.type) ? QStringLiteral("Op %1 completed for %2").arg(row.type, row.entryId) : QString(),
            std::nullopt };
    };
    policy.refused = [](const PendingOperation& row, const QString& error) {
        return Said { QStringLiteral("Op %1 dead-lettered (4xx): %2").arg(row.type, error),
            QStringLiteral("Server rejected %1 operation — cannot recover").arg(row.type) };
    };
    return policy;
}

ReplayPolicy<PendingScreenshot> SyncService::screenshotsPolicy()
{
    using Said = ReplayPolicy<PendingScreenshot>::Said;
    const std::shared_ptr<AppDatabase> db = m_database;
    // The rows come without their images: each is read just before it is sent
    // (see _sendQueuedScreenshot).
    ReplayPolicy<PendingScreenshot> policy = queuePolicy<PendingScreenshot>(db,
        { &AppDatabase::getDuePendingScreenshotHeads, &AppDatabase::countDuePendingScreenshots, &AppDatabase::incrementScreenshotRetry,
            &AppDatabase::deferScreenshot },
        QStringLiteral("screenshots"), maxScreenshotRetries, [](const PendingScreenshot&) { return QStringLiteral("Screenshot upload"); });
    policy.inFlight = maxUploadsInFlight;
    auto images = std::make_shared<ImagesReadAhead>();
    policy.send = [this, images](PendingScreenshot row) { return _sendQueuedScreenshot(std::move(row), images); };
    policy.readAhead = [db, images](const PendingScreenshot& row) {
        if (images->find(row.id) == images->end()) {
            images->emplace(row.id, db->getScreenshotImage(row.id));
        }
    };
    policy.readAheadLanes = 2;
    policy.lane = [](const PendingScreenshot& row) { return QString::number(row.id); };
    deleteWhenDone(policy, db, &AppDatabase::deleteScreenshots, m_imagesDeleted);
    policy.givenUp = [](const PendingScreenshot&) {
        return Said { QStringLiteral("Screenshot abandoned after %1 retries").arg(maxScreenshotRetries),
            QStringLiteral("Screenshot upload failed — screenshot discarded") };
    };
    policy.refused = [](const PendingScreenshot&, const QString& error) {
        return Said { QStringLiteral("Screenshot dead-lettered (4xx): %1").arg(error), std::nullopt };
    };
    return policy;
}

ReplayPolicy<PendingVerification> SyncService::verificationsPolicy()
{
    using Said = ReplayPolicy<PendingVerification>::Said;
    const std::shared_ptr<AppDatabase> db = m_database;
    ReplayPolicy<PendingVerification> policy = queuePolicy<PendingVerification>(db,
        { &AppDatabase::getDuePendingVerifications, &AppDatabase::countDuePendingVerifications, &AppDatabase::incrementVerificationRetry,
            &AppDatabase::deferVerification },
        QStringLiteral("verifications"), maxVerificationRetries,
        [](const PendingVerification&) { return QStringLiteral("Verification upload"); });
    policy.inFlight = maxUploadsInFlight;
    policy.send = [this](PendingVerification row) { return _uploadVerification(std::move(row)); };
    policy.lane = [](const PendingVerification& row) { return QString::number(row.id); };
    deleteWhenDone(policy, db, &AppDatabase::deleteVerifications, m_imagesDeleted);
    policy.refused = [](const PendingVerification&, const QString& error) {
        return Said { QStringLiteral("Verification dead-lettered (4xx): %1").arg(error), std::nullopt };
    };
    return policy;
}

// One queue pass while it runs: its rows in lanes (an entry's commands in
// one lane, in their order; every screenshot and verification a lane of its
// own), the workers that take the lanes one by one, and what they found.
template <class Row> struct SyncService::ReplayRun {
    ReplayPolicy<Row> policy;
    DueRowFilter filter;
    QList<QList<Row>> lanes;
    qsizetype nextLane = 0;
    bool stopping = false; // no further row starts
    bool unauthorized = false;
    bool widened = false;
    std::list<QCoro::Task<>> workers;
    // Answered rows are marked as their answers arrive: the rows answered
    // while one transaction runs go together in the next (a small group
    // commit), so a process killed mid-pass resends only what was not yet
    // marked. A worker goes on once its row's transaction has committed.
    struct Marks {
        QList<qint64> queued; // answered, not yet in a transaction
        quint64 nextTicket = 0; // one per answered row, in order
        quint64 committed = 0; // every ticket up to this one is marked
        bool running = false;
        std::exception_ptr failure;
        QList<QPair<quint64, std::coroutine_handle<>>> waiting;
    } marks;
    std::exception_ptr error;
};

namespace {
    // Waits until the transaction holding one answered row has committed.
    // A trivially copyable handle on purpose: g++ 12 copies awaiters.
    template <class Marks> struct UntilMarked {
        Marks* marks;
        quint64 ticket;

        bool await_ready() const noexcept { return marks->committed >= ticket || marks->failure; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { marks->waiting.append({ ticket, handle }); }
        void await_resume() const noexcept { }
    };

    // Resumes the workers whose rows are marked, from the event loop rather
    // than from inside the committing worker.
    template <class Marks> void wakeMarked(Marks& marks)
    {
        QList<QPair<quint64, std::coroutine_handle<>>> ready;
        marks.waiting.removeIf([&](const QPair<quint64, std::coroutine_handle<>>& waiter) {
            if (marks.committed >= waiter.first || marks.failure) {
                ready.append(waiter);
                return true;
            }
            return false;
        });
        for (const auto& waiter : ready) {
            QTimer::singleShot(0, [handle = waiter.second] { handle.resume(); });
        }
    }
} // namespace

template <class Row> QCoro::Task<> SyncService::_replay(ReplayPolicy<Row> policy)
{
    QPointer<SyncService> self(this);
    const std::optional<DueRowFilter> filter = replayFilter();
    if (!filter) {
        co_return;
    }
    auto fetch = policy.fetch(*filter);
    const QList<Row> rows = co_await std::move(fetch);
    if (!self || rows.isEmpty()) {
        co_return;
    }
    DueRowFilter everyDue = *filter;
    everyDue.limit.reset();
    auto count = policy.count(everyDue);
    const qint64 due = co_await std::move(count);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Syncing %1/%2 pending %3...").arg(rows.size()).arg(due).arg(policy.noun));

    auto run = std::make_shared<ReplayRun<Row>>();
    run->filter = *filter;
    QHash<QString, qsizetype> laneOf;
    for (const Row& row : rows) {
        const QString lane = policy.lane(row);
        const auto found = laneOf.constFind(lane);
        if (found == laneOf.constEnd()) {
            laneOf.insert(lane, run->lanes.size());
            run->lanes.append(QList<Row> { row });
        } else {
            run->lanes[*found].append(row);
        }
    }
    run->policy = std::move(policy);
    // One worker until the first answer has come back well; then the rest
    // join (see _replayLanes).
    run->workers.push_back(_replayLanes(run));
    for (auto worker = run->workers.begin(); worker != run->workers.end(); ++worker) {
        co_await std::move(*worker);
    }
    // Each ended worker's frame holds the run: let go of both.
    run->workers.clear();
    if (!self) {
        co_return;
    }
    if (run->error) {
        std::rethrow_exception(run->error);
    }
}

template <class Row> QCoro::Task<> SyncService::_replayLanes(std::shared_ptr<ReplayRun<Row>> run)
{
    QPointer<SyncService> self(this);
    const ReplayPolicy<Row>& policy = run->policy;
    auto say = [this](const typename ReplayPolicy<Row>::Said& said) {
        if (!said.line.isEmpty()) {
            log::warning(kComponent, said.line);
        }
        if (said.message) {
            _emitStatus(said.message);
        }
    };
    try {
        while (!run->stopping && run->nextLane < run->lanes.size()) {
            const qsizetype taken = run->nextLane++;
            const QList<Row> lane = run->lanes[taken];
            if (policy.readAhead) {
                for (qsizetype next = taken + 1; next <= taken + policy.readAheadLanes && next < run->lanes.size(); ++next) {
                    policy.readAhead(run->lanes[next].first());
                }
            }
            for (const Row& row : lane) {
                if (run->stopping) {
                    co_return;
                }
                if (replayFilter() != run->filter) {
                    run->stopping = true; // the session changed: the rest waits for its owner
                    co_return;
                }
                if (row.retryCount >= policy.maxRetries) {
                    auto giveUp = policy.dead(row.id);
                    co_await std::move(giveUp);
                    if (!self) {
                        co_return;
                    }
                    forgetUnreadable(policy.noun, row.id);
                    say(policy.givenUp(row));
                    continue;
                }
                std::optional<Failure> failure;
                try {
                    auto send = policy.send(row);
                    co_await std::move(send);
                } catch (...) {
                    failure = classify(std::current_exception());
                }
                if (!self) {
                    co_return;
                }
                if (!failure) {
                    if (!run->widened) {
                        // The server answers: independent lanes go out side
                        // by side from now on.
                        run->widened = true;
                        for (int i = 1; i < policy.inFlight && !run->stopping; ++i) {
                            run->workers.push_back(_replayLanes(run));
                        }
                    }
                    auto marking = markAnswered(run, row.id);
                    co_await std::move(marking);
                    if (!self) {
                        co_return;
                    }
                    forgetUnreadable(policy.noun, row.id);
                    // Said once the mark is in the file, never before.
                    const auto said = policy.sent(row);
                    if (!said.line.isEmpty()) {
                        log::info(kComponent, said.line);
                    }
                    continue;
                }
                if (failure->kind == Attempt::permanent) {
                    auto refuse = policy.dead(row.id);
                    co_await std::move(refuse);
                    if (!self) {
                        co_return;
                    }
                    forgetUnreadable(policy.noun, row.id);
                    say(policy.refused(row, failure->text));
                    continue;
                }
                if (failure->kind == Attempt::unauthorized) {
                    run->stopping = true;
                    if (!std::exchange(run->unauthorized, true)) {
                        log::warning(kComponent,
                            QStringLiteral("Not signed in — pending %1 wait for a session: %2").arg(policy.noun, failure->text));
                    }
                    co_return;
                }
                if (failure->kind == Attempt::offline) {
                    // Said before the first wait, so no other row starts.
                    run->stopping = true;
                    goOfflineFromReplay();
                }
                const bool transient = failure->kind == Attempt::offline || failure->kind == Attempt::transient;
                if (transient && policy.defer) {
                    const std::chrono::seconds delay = _transientBackoffFor(row.retryCount, row.lastAttempt, row.nextAttemptAt);
                    auto defer = policy.defer(row.id, delay);
                    co_await std::move(defer);
                    if (!self) {
                        co_return;
                    }
                    log::warning(kComponent, policy.deferred(row, delay, failure->text));
                    if (!failure->unreadable) {
                        forgetUnreadable(policy.noun, row.id);
                    } else if (noteUnreadable(policy.noun, row.id)) {
                        // Told once, when the row is first held, not at every
                        // retry; the status says so until it goes through.
                        log::warning(kComponent,
                            QStringLiteral("%1 held, with what queues behind it, until its answer can be read: %2")
                                .arg(policy.named(row), failure->text));
                        _emitStatus();
                    }
                } else {
                    auto retry = policy.retry(row.id, _backoffFor(row.retryCount));
                    co_await std::move(retry);
                    if (!self) {
                        co_return;
                    }
                    forgetUnreadable(policy.noun, row.id);
                    log::warning(kComponent, policy.retried(row, row.retryCount + 1, failure->text));
                }
                break; // the rest of this lane waits for the next pass
            }
        }
    } catch (...) {
        // A statement failed: no further row starts; the pass reports it
        // once every worker has ended.
        run->stopping = true;
        if (!run->error) {
            run->error = std::current_exception();
        }
    }
}

template <class Row> QCoro::Task<> SyncService::markAnswered(std::shared_ptr<ReplayRun<Row>> run, qint64 id)
{
    auto& marks = run->marks;
    marks.queued.append(id);
    const quint64 ticket = ++marks.nextTicket;
    if (!marks.running) {
        // This worker commits for everyone answered meanwhile, until none is left.
        marks.running = true;
        while (!marks.queued.isEmpty() && !marks.failure) {
            const QList<qint64> batch = std::exchange(marks.queued, {});
            const quint64 upTo = marks.nextTicket;
            try {
                auto done = run->policy.doneAll(batch);
                co_await std::move(done);
                marks.committed = upTo;
            } catch (...) {
                marks.failure = std::current_exception();
            }
            wakeMarked(marks);
        }
        marks.running = false;
    } else {
        co_await UntilMarked<typename ReplayRun<Row>::Marks> { &marks, ticket };
    }
    if (marks.failure && marks.committed < ticket) {
        std::rethrow_exception(marks.failure);
    }
}

QCoro::Task<> SyncService::_syncOperations()
{
    return _replay(operationsPolicy());
}

QCoro::Task<> SyncService::_syncScreenshots()
{
    return _replay(screenshotsPolicy());
}

QCoro::Task<> SyncService::_syncVerifications()
{
    return _replay(verificationsPolicy());
}

QCoro::Task<> SyncService::_executeOperation(PendingOperation row)
{
    const std::optional<EntryCommand> command = EntryCommand::fromQueued(row.type, row.entryId, row.payload, row.idempotencyKey);
    if (!command) {
        log::warning(kComponent, QStringLiteral("Unknown op type: ") + row.type);
        co_return; // treated as sent: nothing could ever accept it
    }
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    QPointer<SyncService> self(this);
    auto send = RododavApi(*m_client).send(*command);
    HttpResponse answer = co_await std::move(send);
    if (!answer.unwrapped) {
        ResponseUnwrapInterceptor::unwrap(answer); // a client without the API's interceptors
    }
    if (command->kind == EntryCommand::Kind::heartbeat) {
        requireJsonAnswer(answer);
        co_return;
    }
    try {
        RododavApi::_parseTimeEntry(answer.data); // what the live command expects back
    } catch (const std::exception& unusable) {
        throw unexpectedAnswer(answer, QStringLiteral("not a time entry: ") + QString::fromUtf8(unusable.what()));
    }
    if (self) {
        emit operationReplayed(row.type, row.entryId);
    }
}

// Reading one image while others are on the wire keeps the database worker
// and the uploads side by side, and a pass never holds a whole batch of
// images in memory. The image may already be on its way (read ahead).
QCoro::Task<> SyncService::_sendQueuedScreenshot(PendingScreenshot row, std::shared_ptr<ImagesReadAhead> images)
{
    QPointer<SyncService> self(this);
    std::optional<QCoro::Task<std::optional<QByteArray>>> read;
    if (const auto ahead = images->find(row.id); ahead != images->end()) {
        read.emplace(std::move(ahead->second));
        images->erase(ahead);
    } else {
        read.emplace(m_database->getScreenshotImage(row.id));
    }
    std::optional<QByteArray> image = co_await std::move(*read);
    if (!self || !image) {
        co_return; // gone meanwhile: nothing left to send
    }
    row.imageBytes = std::move(*image);
    auto upload = _uploadScreenshot(std::move(row));
    co_await std::move(upload);
}

QCoro::Task<> SyncService::_uploadScreenshot(PendingScreenshot row)
{
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    const OrderedJsonObject metadata = OrderedJsonObject::parse(row.metadata.toUtf8());
    // The key of its capture, which the live upload sent; rows queued
    // without one get a key of their own, the same for every attempt.
    const QJsonValue captured = metadata.value(QStringLiteral("idempotencyKey"));
    const QString key = captured.isString() && !captured.toString().isEmpty()
        ? captured.toString()
        : QStringLiteral("ss_%1_%2").arg(row.id).arg(row.capturedAt.toMSecsSinceEpoch());
    HttpRequest request = HttpRequest::post(QStringLiteral("/screenshots"));
    request.withMultipart(queuedScreenshotForm(row.imageBytes, row.filename, row.capturedAt, key, row.entryId, metadata))
        .withHeader(idempotencyKeyHeader, key);
    QPointer<SyncService> self(this);
    auto send = m_client->fetch(request);
    requireJsonAnswer(co_await std::move(send));
    if (self) {
        // A capture queued without an activity level (the desktop gave no idle time) has none.
        const QJsonValue level = metadata.value(QStringLiteral("activityLevel"));
        emit screenshotUploaded(row.owner(), row.capturedAt,
            level.isDouble()       ? std::optional<qint64>(level.toInteger())
                : level.isString() ? std::optional<qint64>(level.toString().toLongLong())
                                   : std::nullopt);
    }
}

QCoro::Task<> SyncService::_uploadVerification(PendingVerification row)
{
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    const QString key = QStringLiteral("vf_%1_%2").arg(row.id).arg(row.capturedAt.toMSecsSinceEpoch());
    const QString timestamp = localTimestamp(row.capturedAt);
    HttpRequest request = HttpRequest::post(QStringLiteral("/verifications"));
    request.withHeader(idempotencyKeyHeader, key);
    if (row.skipReason) {
        OrderedJsonObject body;
        body.insert(QStringLiteral("timestamp"), timestamp)
            .insert(QStringLiteral("idempotencyKey"), key)
            .insert(QStringLiteral("skipped"), true)
            .insert(QStringLiteral("skipReason"), *row.skipReason);
        request.withJson(body);
    } else {
        MultipartForm form;
        form.addFile(QStringLiteral("photo"), row.filename, "image/jpeg", row.imageBytes);
        form.addField(QStringLiteral("timestamp"), timestamp);
        form.addField(QStringLiteral("idempotencyKey"), key);
        request.withMultipart(std::move(form));
    }
    auto send = m_client->fetch(request);
    requireJsonAnswer(co_await std::move(send));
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
    co_return co_await std::move(count) > 0;
}

QCoro::Task<bool> SyncService::hasQueuedStop(QString entryId)
{
    auto count = m_database->countPendingOps(std::move(entryId), QStringLiteral("stop"));
    co_return co_await std::move(count) > 0;
}

void SyncService::_emitStatus(std::optional<QString> message)
{
    fireAndForget(publish(std::move(message)), QStringLiteral("SyncService"));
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
        m_unreadable.clear(); // gone some other way (a queue emptied on sign-out)
    }
    std::optional<QString> held;
    if (!m_unreadable.isEmpty()) {
        held = QStringLiteral("server reply not understood");
    }
    emit statusPublished(SyncStatus { online, pending, std::move(message), std::move(held) });
}

} // namespace rododav

namespace rododav {
// The process's sync service over the process-wide database and the
// configured client.
const Provider<SyncService> syncServiceProvider { "syncServiceProvider", [](Container& container) {
                                                     return std::make_unique<SyncService>(container.read(databaseProvider),
                                                         container.read(httpClientProvider),
                                                         SyncService::healthUrlFor(resolveApiBaseUrl()));
                                                 } };
} // namespace rododav
