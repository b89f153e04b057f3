#include "core/services/sync/sync_service.h"

#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/network/http_error.h"
#include "core/network/multipart_form.h"
#include "core/network/path_segment.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/container/container.h"

#include <QJsonValue>
#include <QList>
#include <QPair>

#include <algorithm>

namespace rododav {

namespace {
constexpr const char* kComponent = "SyncService";

// A stored time as the upload's "timestamp": local time, no zone designator.
QString localTimestamp(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A metadata value as a text field: strings as they are, anything else as JSON text.
QString fieldText(const OrderedJsonObject& object, const QString& key, const QByteArray& jsonText)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString::fromUtf8(jsonText);
}

void setField(QList<QPair<QString, QString>>& fields, const QString& name, const QString& value)
{
    for (auto& field : fields) {
        if (field.first == name) {
            field.second = value;
            return;
        }
    }
    fields.append({name, value});
}
} // namespace

SyncService::SyncService(std::shared_ptr<AppDatabase> database, HttpClient& client, QString healthUrl, Clock clock, Timing timing,
    QObject* parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_client(&client)
    , m_healthUrl(std::move(healthUrl))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_timing(timing)
{
    connect(&m_probeTimer, &QTimer::timeout, this, [this] { fireAndForget(checkConnectivity(), QStringLiteral("SyncService")); });
    connect(&m_passTimer, &QTimer::timeout, this, [this] { fireAndForget(syncAll(), QStringLiteral("SyncService")); });
}

void SyncService::setOwnerSource(OwnerSource source)
{
    m_ownerSource = source;
    m_database->setOwnerSource(std::move(source));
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

bool SyncService::_isPermanentError(std::exception_ptr error)
{
    return classify(error).kind == Attempt::permanent;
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
            return {Attempt::unauthorized, httpError.toString()};
        }
        if (status && *status >= 400 && *status <= 499 && *status != 408 && *status != 429) {
            return {Attempt::permanent, httpError.toString()};
        }
        switch (httpError.kind()) {
        case HttpErrorKind::connectTimeout:
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::connectionError:
            return {Attempt::offline, httpError.toString()};
        default:
            return {Attempt::retry, httpError.toString()};
        }
    } catch (...) {
        return {Attempt::retry, describeException(error)};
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

void SyncService::goOfflineFromReplay()
{
    // Published with the pass's next status, not now.
    m_connectivity = ConnectivityStatus::offline;
}

QCoro::Task<> SyncService::checkConnectivity()
{
    QPointer<SyncService> self(this);
    bool answered = false;
    if (m_client) {
        try {
            HttpRequest request = HttpRequest::get(m_healthUrl);
            request.withReceiveTimeout(m_timing.probeReceiveTimeout);
            auto probe = m_client->fetch(request);
            co_await std::move(probe);
            answered = true;
        } catch (...) {
            // Any failure (time-out, refused, a status outside 200..299) means offline.
        }
    }
    if (!self) {
        co_return;
    }
    if (answered) {
        if (m_connectivity == ConnectivityStatus::offline) {
            log::info(kComponent, QStringLiteral("Back online — triggering sync"));
            m_connectivity = ConnectivityStatus::online;
            // Views learn that the server is back only once the queued
            // commands have been replayed (see syncAll).
            m_backOnlineHold = true;
            ++m_holdGeneration;
            fireAndForget(syncAll(), QStringLiteral("SyncService"));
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
        co_await m_database->deleteCompletedScreenshots();
        if (!self) {
            co_return;
        }
        co_await m_database->deleteCompletedVerifications();
        if (!self) {
            co_return;
        }
        _emitStatus();
    } catch (...) {
        log::error(kComponent, QStringLiteral("Sync error: ") + describeException(std::current_exception()));
    }
    if (self) {
        m_syncing = false;
    }
}

QCoro::Task<> SyncService::_syncOperations()
{
    QPointer<SyncService> self(this);
    const std::optional<DueRowFilter> filter = replayFilter();
    if (!filter) {
        co_return;
    }
    const QList<PendingOperation> rows = co_await m_database->getDuePendingOps(*filter);
    if (!self || rows.isEmpty()) {
        co_return;
    }
    DueRowFilter everyDue = *filter;
    everyDue.limit.reset();
    const qint64 due = co_await m_database->countDuePendingOps(everyDue);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Syncing %1/%2 pending operations...").arg(rows.size()).arg(due));

    for (const PendingOperation& row : rows) {
        if (replayFilter() != filter) {
            co_return; // the session changed: the rest waits for its owner
        }
        if (row.retryCount >= maxOpRetries) {
            co_await m_database->markOpFailed(row.id);
            if (!self) {
                co_return;
            }
            log::warning(kComponent, QStringLiteral("Op %1 permanently failed after %2 retries").arg(row.type).arg(maxOpRetries));
            _emitStatus(QStringLiteral("Failed to sync %1 operation — data may be lost").arg(row.type));
            continue;
        }
        std::optional<Failure> failure;
        try {
            co_await _executeOperation(row);
            co_await m_database->markOpCompleted(row.id);
        } catch (...) {
            failure = classify(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        if (!failure) {
            if (row.type == "stop" || row.type == "pause" || row.type == "resume" || row.type == "heartbeat") {
                log::info(kComponent, QStringLiteral("Op %1 completed for %2").arg(row.type, row.entryId));
            }
            continue;
        }
        switch (failure->kind) {
        case Attempt::permanent:
            co_await m_database->markOpFailed(row.id);
            if (!self) {
                co_return;
            }
            log::warning(kComponent, QStringLiteral("Op %1 dead-lettered (4xx): %2").arg(row.type, failure->text));
            _emitStatus(QStringLiteral("Server rejected %1 operation — cannot recover").arg(row.type));
            continue;
        case Attempt::unauthorized:
            log::warning(kComponent, QStringLiteral("Not signed in — pending operations wait for a session: %1").arg(failure->text));
            co_return;
        default:
            break;
        }
        co_await m_database->incrementOpRetry(row.id, _backoffFor(row.retryCount));
        if (!self) {
            co_return;
        }
        log::warning(kComponent, QStringLiteral("Op %1 failed (retry %2): %3").arg(row.type).arg(row.retryCount + 1).arg(failure->text));
        if (failure->kind == Attempt::offline) {
            goOfflineFromReplay();
            co_return;
        }
    }
}

QCoro::Task<> SyncService::_syncScreenshots()
{
    QPointer<SyncService> self(this);
    const std::optional<DueRowFilter> filter = replayFilter();
    if (!filter) {
        co_return;
    }
    const QList<PendingScreenshot> rows = co_await m_database->getDuePendingScreenshots(*filter);
    if (!self || rows.isEmpty()) {
        co_return;
    }
    DueRowFilter everyDue = *filter;
    everyDue.limit.reset();
    const qint64 due = co_await m_database->countDuePendingScreenshots(everyDue);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Syncing %1/%2 pending screenshots...").arg(rows.size()).arg(due));

    for (const PendingScreenshot& row : rows) {
        if (replayFilter() != filter) {
            co_return;
        }
        if (row.retryCount >= maxScreenshotRetries) {
            co_await m_database->markScreenshotCompleted(row.id);
            if (!self) {
                co_return;
            }
            log::warning(kComponent, QStringLiteral("Screenshot abandoned after %1 retries").arg(maxScreenshotRetries));
            _emitStatus(QStringLiteral("Screenshot upload failed — screenshot discarded"));
            continue;
        }
        std::optional<Failure> failure;
        try {
            co_await _uploadScreenshot(row);
            co_await m_database->markScreenshotCompleted(row.id);
        } catch (...) {
            failure = classify(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        if (!failure) {
            continue;
        }
        if (failure->kind == Attempt::permanent) {
            co_await m_database->markScreenshotCompleted(row.id);
            if (!self) {
                co_return;
            }
            log::warning(kComponent, QStringLiteral("Screenshot dead-lettered (4xx): %1").arg(failure->text));
            continue;
        }
        if (failure->kind == Attempt::unauthorized) {
            log::warning(kComponent, QStringLiteral("Not signed in — pending screenshots wait for a session: %1").arg(failure->text));
            co_return;
        }
        co_await m_database->incrementScreenshotRetry(row.id, _backoffFor(row.retryCount));
        if (!self) {
            co_return;
        }
        log::warning(kComponent, QStringLiteral("Screenshot upload failed (retry %1): %2").arg(row.retryCount + 1).arg(failure->text));
        if (failure->kind == Attempt::offline) {
            goOfflineFromReplay();
            co_return;
        }
    }
}

QCoro::Task<> SyncService::_syncVerifications()
{
    QPointer<SyncService> self(this);
    const std::optional<DueRowFilter> filter = replayFilter();
    if (!filter) {
        co_return;
    }
    const QList<PendingVerification> rows = co_await m_database->getDuePendingVerifications(*filter);
    if (!self || rows.isEmpty()) {
        co_return;
    }
    DueRowFilter everyDue = *filter;
    everyDue.limit.reset();
    const qint64 due = co_await m_database->countDuePendingVerifications(everyDue);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Syncing %1/%2 pending verifications...").arg(rows.size()).arg(due));

    for (const PendingVerification& row : rows) {
        if (replayFilter() != filter) {
            co_return;
        }
        if (row.retryCount >= maxVerificationRetries) {
            co_await m_database->markVerificationCompleted(row.id);
            if (!self) {
                co_return;
            }
            continue;
        }
        std::optional<Failure> failure;
        try {
            co_await _uploadVerification(row);
            co_await m_database->markVerificationCompleted(row.id);
        } catch (...) {
            failure = classify(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        if (!failure) {
            continue;
        }
        if (failure->kind == Attempt::permanent) {
            co_await m_database->markVerificationCompleted(row.id);
            if (!self) {
                co_return;
            }
            log::warning(kComponent, QStringLiteral("Verification dead-lettered (4xx): %1").arg(failure->text));
            continue;
        }
        if (failure->kind == Attempt::unauthorized) {
            log::warning(kComponent, QStringLiteral("Not signed in — pending verifications wait for a session: %1").arg(failure->text));
            co_return;
        }
        co_await m_database->incrementVerificationRetry(row.id, _backoffFor(row.retryCount));
        if (!self) {
            co_return;
        }
        log::warning(kComponent, QStringLiteral("Verification upload failed (retry %1): %2").arg(row.retryCount + 1).arg(failure->text));
        if (failure->kind == Attempt::offline) {
            goOfflineFromReplay();
            co_return;
        }
    }
}

QCoro::Task<> SyncService::_executeOperation(PendingOperation row)
{
    if (row.type != "stop" && row.type != "pause" && row.type != "resume" && row.type != "heartbeat") {
        log::warning(kComponent, QStringLiteral("Unknown op type: ") + row.type);
        co_return; // treated as sent: nothing could ever accept it
    }
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    HttpRequest request = HttpRequest::post(QStringLiteral("/time-entries/") + encodePathSegment(row.entryId) + QLatin1Char('/') + row.type);
    request.withHeader("X-Idempotency-Key", row.idempotencyKey);
    const OrderedJsonObject payload = OrderedJsonObject::parse(row.payload.toUtf8());
    if (payload.size() > 0) {
        request.withJson(payload); // a queued pause carries its reason, as the live request does
    }
    auto send = m_client->fetch(request);
    co_await std::move(send);
}

QCoro::Task<> SyncService::_uploadScreenshot(PendingScreenshot row)
{
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    const OrderedJsonObject metadata = OrderedJsonObject::parse(row.metadata.toUtf8());
    const QString key = QStringLiteral("ss_%1_%2").arg(row.id).arg(row.capturedAt.toMSecsSinceEpoch());
    QList<QPair<QString, QString>> fields{{QStringLiteral("timestamp"), localTimestamp(row.capturedAt)}, {QStringLiteral("idempotencyKey"), key}};
    if (row.entryId) {
        fields.append({QStringLiteral("timeEntryId"), *row.entryId});
    }
    for (const auto& [name, jsonText] : metadata.entries()) {
        if (name == QLatin1String("screenshot")) {
            continue; // the image part stays the image
        }
        setField(fields, name, fieldText(metadata, name, jsonText));
    }
    MultipartForm form;
    form.addFile(QStringLiteral("screenshot"), row.filename, "image/jpeg", row.imageBytes);
    for (const auto& [name, value] : fields) {
        form.addField(name, value);
    }
    HttpRequest request = HttpRequest::post(QStringLiteral("/screenshots"));
    request.withMultipart(std::move(form)).withHeader("X-Idempotency-Key", key);
    auto send = m_client->fetch(request);
    co_await std::move(send);
}

QCoro::Task<> SyncService::_uploadVerification(PendingVerification row)
{
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    const QString key = QStringLiteral("vf_%1_%2").arg(row.id).arg(row.capturedAt.toMSecsSinceEpoch());
    const QString timestamp = localTimestamp(row.capturedAt);
    HttpRequest request = HttpRequest::post(QStringLiteral("/verifications"));
    request.withHeader("X-Idempotency-Key", key);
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
    co_await std::move(send);
}

QCoro::Task<> SyncService::queueOperation(QString entryId, QString type, std::optional<OrderedJsonObject> payload)
{
    // Made once: every replay of the row sends the same key.
    const QString key = type + QLatin1Char('_') + entryId + QLatin1Char('_') + QString::number(m_clock().toMSecsSinceEpoch());
    const QString payloadText = payload ? QString::fromUtf8(payload->toJson()) : QStringLiteral("{}");
    QPointer<SyncService> self(this);
    auto insert = m_database->insertOp(PendingOperationsCompanion::insert(type, entryId, key, payloadText));
    co_await std::move(insert);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Queued operation: %1 for %2").arg(type, entryId));
    _emitStatus();
}

QCoro::Task<> SyncService::queueScreenshot(QDateTime capturedAt, QString filename, QByteArray imageBytes, OrderedJsonObject metadata)
{
    QPointer<SyncService> self(this);
    auto record = PendingScreenshotsCompanion::insert(capturedAt, filename, imageBytes, std::nullopt, QString::fromUtf8(metadata.toJson()));
    auto insert = m_database->insertScreenshot(std::move(record));
    co_await std::move(insert);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Queued screenshot: ") + filename);
    _emitStatus();
}

QCoro::Task<qint64> SyncService::getPendingCount()
{
    return m_database->countPending();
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
    const qint64 pending = co_await m_database->countPending();
    if (self) {
        emit statusPublished(SyncStatus{online, pending, std::move(message)});
    }
}

} // namespace rododav

namespace rododav {
// The process's sync service over the process-wide database and the
// configured client.
const Provider<SyncService> syncServiceProvider{"syncServiceProvider", [](Container& container) {
    return std::make_unique<SyncService>(
        container.read(databaseProvider), container.read(httpClientProvider), SyncService::healthUrlFor(resolveApiBaseUrl()));
}};
} // namespace rododav
