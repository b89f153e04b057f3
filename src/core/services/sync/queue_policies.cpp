#include "core/services/sync/queue_policies.h"

#include "core/network/http_client.h"
#include "core/network/http_error.h"
#include "core/network/response_unwrap_interceptor.h"
#include "core/services/api/entry_command.h"
#include "core/services/api/rododav_api.h"
#include "core/services/screenshots/screenshot_upload.h"
#include "core/util/log.h"
#include "core/util/ordered_json.h"

#include <QJsonValue>

#include <stdexcept>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SyncService";
} // namespace

QueuePolicies::QueuePolicies(std::shared_ptr<AppDatabase> database, HttpClient& client, QObject* parent)
    : QObject(parent), m_database(std::move(database)), m_client(&client)
{
}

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
        policy.inFlight = QueuePolicies::maxInFlight;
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

ReplayPolicy<PendingOperation> QueuePolicies::operations()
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

ReplayPolicy<PendingScreenshot> QueuePolicies::screenshots()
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

ReplayPolicy<PendingVerification> QueuePolicies::verifications()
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

QCoro::Task<> QueuePolicies::_executeOperation(PendingOperation row)
{
    const std::optional<EntryCommand> command = EntryCommand::fromQueued(row.type, row.entryId, row.payload, row.idempotencyKey);
    if (!command) {
        log::warning(kComponent, QStringLiteral("Unknown op type: ") + row.type);
        co_return; // treated as sent: nothing could ever accept it
    }
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    QPointer<QueuePolicies> self(this);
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
QCoro::Task<> QueuePolicies::_sendQueuedScreenshot(PendingScreenshot row, std::shared_ptr<ImagesReadAhead> images)
{
    QPointer<QueuePolicies> self(this);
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

QCoro::Task<> QueuePolicies::_uploadScreenshot(PendingScreenshot row)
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
    QPointer<QueuePolicies> self(this);
    auto send = RododavApi(*m_client).sendScreenshot(
        queuedScreenshotForm(row.imageBytes, row.filename, row.capturedAt, key, row.entryId, metadata), key);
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

QCoro::Task<> QueuePolicies::_uploadVerification(PendingVerification row)
{
    if (!m_client) {
        throw std::runtime_error("the HTTP client is gone");
    }
    const QString key = QStringLiteral("vf_%1_%2").arg(row.id).arg(row.capturedAt.toMSecsSinceEpoch());
    const QString timestamp = localTimestamp(row.capturedAt);
    auto send = RododavApi(*m_client).sendVerification(timestamp, key, row.skipReason, row.filename, row.imageBytes);
    requireJsonAnswer(co_await std::move(send));
}

} // namespace rododav
