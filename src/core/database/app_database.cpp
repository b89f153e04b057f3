/*
 * Keeps three retry queues (operations, screenshots, verifications) in one SQLite file and serves
 * them as coroutine tasks. Each public method builds a job lambda from the helpers below and runs
 * it through m_worker, which was given openFile to open the connection, so the SQL runs against
 * the Db the worker passes in. The tables share a tail of columns (retry count, queued time, last
 * and next attempt, status, owner), so readQueueColumns, dueCondition and the retry updates work
 * on any queue through a QueueTable. The process shares one instance held in a static slot until
 * closeDatabase empties it and closes it.
 */
#include "core/database/app_database.h"

#include "core/database/database_error.h"
#include "core/database/database_schema.h"
#include "core/storage/private_files.h"
#include "core/util/log.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <string>

namespace rododav {

namespace {

    using Db = SQLite::Database;

    // Column order matters: readOperation reads by position, with the shared queue columns
    // starting at index 5.
    constexpr const char* kOperationColumns = "id, type, entry_id, payload, idempotency_key, retry_count, created_at, last_attempt, "
                                              "next_attempt_at, status, user_id, organization_id";
    // The image is at index 2 and the shared queue columns start at 5, as readScreenshot expects.
    constexpr const char* kScreenshotColumns = "id, entry_id, image_bytes, filename, metadata, retry_count, captured_at, last_attempt, "
                                               "next_attempt_at, status, user_id, organization_id";
    // The same columns without the image: a pass reads its rows' images one
    // at a time, as each is sent, not a whole batch of them at once.
    constexpr const char* kScreenshotHeadColumns = "id, entry_id, NULL, filename, metadata, retry_count, captured_at, last_attempt, "
                                                   "next_attempt_at, status, user_id, organization_id";
    // There is no entry id here, so readVerification reads the shared columns from index 4.
    constexpr const char* kVerificationColumns = "id, image_bytes, filename, skip_reason, retry_count, captured_at, last_attempt, "
                                                 "next_attempt_at, status, user_id, organization_id";

    // Describes a queue table to the generic query builders. It gives the table name, the column
    // list its reader expects, and the time column rows are ordered by, with ties broken by id.
    struct QueueTable {
        const char* name;
        const char* columns;
        const char* orderColumn;
        bool ordersPerEntry = false; // a row waits behind an older row of its entry that waits
    };
    // Only operations wait behind older rows of their entry; screenshots and verifications become
    // due independently.
    constexpr QueueTable kOperations { "pending_operations", kOperationColumns, "created_at", true };
    constexpr QueueTable kScreenshots { "pending_screenshots", kScreenshotColumns, "captured_at" };
    // Same table as kScreenshots, but the NULL image column makes blob() yield an empty array, so
    // readScreenshot works unchanged.
    constexpr QueueTable kScreenshotHeads { "pending_screenshots", kScreenshotHeadColumns, "captured_at" };
    constexpr QueueTable kVerifications { "pending_verifications", kVerificationColumns, "captured_at" };

    std::string utf8(const QString& text)
    {
        return text.toStdString();
    }

    // Binds SQL NULL for an absent value, otherwise the text as UTF-8.
    void bindText(SQLite::Statement& statement, int index, const std::optional<QString>& value)
    {
        if (value) {
            statement.bind(index, utf8(*value));
        } else {
            statement.bind(index);
        }
    }

    void bindBlob(SQLite::Statement& statement, int index, const QByteArray& bytes)
    {
        // A null pointer would bind NULL; a skip's empty image must stay a zero-length BLOB.
        static const char empty = 0;
        // With a size of 0 only the pointer matters; the byte behind it is never read.
        statement.bind(index, bytes.isEmpty() ? static_cast<const void*>(&empty) : bytes.constData(), static_cast<int>(bytes.size()));
    }

    QString text(const SQLite::Column& column)
    {
        return QString::fromStdString(column.getString());
    }

    std::optional<QString> optionalText(const SQLite::Column& column)
    {
        return column.isNull() ? std::nullopt : std::optional<QString>(text(column));
    }

    QDateTime time(const SQLite::Column& column)
    {
        // Time columns hold whole seconds since the epoch, as nowSeconds and the inserts write
        // them.
        return QDateTime::fromSecsSinceEpoch(column.getInt64());
    }

    std::optional<QDateTime> optionalTime(const SQLite::Column& column)
    {
        return column.isNull() ? std::nullopt : std::optional<QDateTime>(time(column));
    }

    QByteArray blob(const SQLite::Column& column)
    {
        const int size = column.getBytes();
        const void* data = column.getBlob();
        // A NULL or zero-length column gives an empty but non-null QByteArray, the same shape as a
        // stored empty image.
        return size > 0 && data ? QByteArray(static_cast<const char*>(data), size) : QByteArray("");
    }

    // The columns every queue reads alike: the id in the first column and,
    // from `retryColumn` on, the retry count, the queued time, the last and
    // next attempt, the status and the owner.
    void readQueueColumns(SQLite::Statement& row, int retryColumn, QueueRow& into, QDateTime& queuedAt)
    {
        // For operations retryColumn is 5: retry_count at 5, created_at 6, last_attempt 7,
        // next_attempt_at 8, status 9, user_id 10, organization_id 11.
        into.id = row.getColumn(0).getInt64();
        into.retryCount = row.getColumn(retryColumn).getInt64();
        queuedAt = time(row.getColumn(retryColumn + 1));
        into.lastAttempt = optionalTime(row.getColumn(retryColumn + 2));
        into.nextAttemptAt = optionalTime(row.getColumn(retryColumn + 3));
        into.status = text(row.getColumn(retryColumn + 4));
        into.userId = optionalText(row.getColumn(retryColumn + 5));
        into.organizationId = optionalText(row.getColumn(retryColumn + 6));
    }

    PendingOperation readOperation(SQLite::Statement& row)
    {
        PendingOperation op;
        // Positions 1 to 4 follow kOperationColumns; a change to that list must move these reads
        // too.
        op.type = text(row.getColumn(1));
        op.entryId = text(row.getColumn(2));
        op.payload = text(row.getColumn(3));
        op.idempotencyKey = text(row.getColumn(4));
        readQueueColumns(row, 5, op, op.createdAt);
        return op;
    }

    PendingScreenshot readScreenshot(SQLite::Statement& row)
    {
        PendingScreenshot shot;
        // The entry id is read as optional, since a screenshot row may have none.
        shot.entryId = optionalText(row.getColumn(1));
        shot.imageBytes = blob(row.getColumn(2));
        shot.filename = text(row.getColumn(3));
        shot.metadata = text(row.getColumn(4));
        readQueueColumns(row, 5, shot, shot.capturedAt);
        return shot;
    }

    PendingVerification readVerification(SQLite::Statement& row)
    {
        PendingVerification check;
        check.imageBytes = blob(row.getColumn(1));
        check.filename = text(row.getColumn(2));
        check.skipReason = optionalText(row.getColumn(3));
        // Verifications have no entry column, so the shared tail starts one column earlier, at 4.
        readQueueColumns(row, 4, check, check.capturedAt);
        return check;
    }

    // The WHERE clause of the due rule (and of the owner rule when asked).
    // Parameters: ?1 now, ?2 user id, ?3 organisation id.
    std::string dueCondition(QueueTable table, const DueRowFilter& filter)
    {
        // A row is due when it is pending and either has no next attempt or one at or before now.
        // Failed and completed rows are never due.
        std::string where = " WHERE status = 'pending' AND (next_attempt_at IS NULL OR next_attempt_at <= ?1)";
        // Example for one entry: row A was created at 10 and retries at now+60, and row B was
        // created at 20 with no next attempt. B is not due while A waits. An older row that is
        // itself due does not block; ORDER BY then sends it first.
        if (table.ordersPerEntry) {
            // An entry's commands reach the server in the order they were
            // queued: while an older one waits for its retry, the newer ones
            // wait too. (The waiting rows are few: the status/next-attempt
            // index finds them.)
            const std::string self = table.name;
            where += std::string(" AND NOT EXISTS (SELECT 1 FROM ") + table.name
                + " AS older WHERE older.status = 'pending' AND older.next_attempt_at > ?1 AND older.entry_id = " + self
                + ".entry_id AND (older." + table.orderColumn + " < " + self + "." + table.orderColumn + " OR (older." + table.orderColumn
                + " = " + self + "." + table.orderColumn + " AND older.id < " + self + ".id)))";
        }
        // IS instead of = lets a NULL bound for ?3 match rows whose organisation is NULL. Rows
        // without any owner stay replayable by anyone.
        if (filter.replayableBy) {
            where += " AND ((user_id IS NULL AND organization_id IS NULL) OR (user_id IS ?2 AND organization_id IS ?3))";
        }
        return where;
    }

    void bindDue(SQLite::Statement& statement, const DueRowFilter& filter, qint64 now)
    {
        // ?1 is always bound; ?2 and ?3 are bound only when dueCondition added the owner clause
        // that uses them.
        statement.bind(1, static_cast<int64_t>(now));
        if (filter.replayableBy) {
            bindText(statement, 2, filter.replayableBy->userId);
            const QString& organization = filter.replayableBy->organizationId;
            // An empty organisation is bound as NULL, the way bindOwner stores it, so IS ?3
            // matches those rows.
            bindText(statement, 3, organization.isEmpty() ? std::nullopt : std::optional<QString>(organization));
        }
    }

    template <class Row> QList<Row> readRows(SQLite::Statement& statement, Row (*read)(SQLite::Statement&))
    {
        QList<Row> rows;
        while (statement.executeStep()) {
            rows.append(read(statement));
        }
        return rows;
    }

    template <class Row> std::function<QList<Row>(Db&)> pendingRows(QueueTable table, Row (*read)(SQLite::Statement&))
    {
        // Every pending row, whatever its next attempt or owner, in queue order.
        return [table, read](Db& db) {
            // Ordering by the time column and then id keeps rows queued in the same second in
            // insertion order.
            SQLite::Statement query(db,
                std::string("SELECT ") + table.columns + " FROM " + table.name + " WHERE status = 'pending' ORDER BY " + table.orderColumn
                    + ", id");
            return readRows(query, read);
        };
    }

    template <class Row>
    std::function<QList<Row>(Db&)> dueRows(QueueTable table, Row (*read)(SQLite::Statement&), DueRowFilter filter, qint64 now)
    {
        return [table, read, filter, now](Db& db) {
            // For operations this reads the columns from pending_operations with the due,
            // per-entry and optional owner clauses, ORDER BY created_at, id.
            std::string sql = std::string("SELECT ") + table.columns + " FROM " + table.name + dueCondition(table, filter) + " ORDER BY "
                + table.orderColumn + ", id";
            if (filter.limit) {
                // A negative limit is clamped to 0 (no rows), because SQLite would read a negative
                // LIMIT as no limit at all.
                sql += " LIMIT " + std::to_string(std::max(0, *filter.limit));
            }
            SQLite::Statement query(db, sql);
            bindDue(query, filter, now);
            return readRows(query, read);
        };
    }

    std::function<qint64(Db&)> dueCount(QueueTable table, DueRowFilter filter, qint64 now)
    {
        return [table, filter, now](Db& db) -> qint64 {
            // Same WHERE as dueRows but without order or limit, so the count ignores filter.limit.
            SQLite::Statement query(db, std::string("SELECT COUNT(*) FROM ") + table.name + dueCondition(table, filter));
            bindDue(query, filter, now);
            // COUNT(*) always yields one row, so the result of the step is not checked.
            query.executeStep();
            return query.getColumn(0).getInt64();
        };
    }

    std::function<void(Db&)> retryCounted(QueueTable table, qint64 id, qint64 now, qint64 delaySeconds)
    {
        return [table, id, now, delaySeconds](Db& db) {
            // Counts one more failed try and schedules the next one: now 1000 with a delay of 30
            // gives next_attempt_at 1030, and dueCondition skips the row until then.
            SQLite::Statement update(db,
                std::string("UPDATE ") + table.name
                    + " SET retry_count = retry_count + 1, last_attempt = ?1, next_attempt_at = ?2 WHERE id = ?3");
            update.bind(1, static_cast<int64_t>(now));
            update.bind(2, static_cast<int64_t>(now + delaySeconds));
            update.bind(3, static_cast<int64_t>(id));
            update.exec();
        };
    }

    std::function<void(Db&)> retryDeferred(QueueTable table, qint64 id, qint64 now, qint64 delaySeconds)
    {
        return [table, id, now, delaySeconds](Db& db) {
            // Like retryCounted but leaves retry_count alone: the row is postponed without
            // counting a failure.
            SQLite::Statement update(
                db, std::string("UPDATE ") + table.name + " SET last_attempt = ?1, next_attempt_at = ?2 WHERE id = ?3");
            update.bind(1, static_cast<int64_t>(now));
            update.bind(2, static_cast<int64_t>(now + delaySeconds));
            update.bind(3, static_cast<int64_t>(id));
            update.exec();
        };
    }

    // `statement` (ending in "WHERE id IN ") once per slice of ids (within
    // SQLite's parameter limit), all in one transaction: one commit for the
    // whole batch.
    std::function<void(Db&)> inSlicesOfIds(std::string statement, QList<qint64> ids)
    {
        return [statement, ids](Db& db) {
            // 500 placeholders per statement stays under SQLite's bound-parameter limit; 1200 ids
            // run as slices of 500, 500 and 200.
            constexpr qsizetype kSlice = 500;
            // A throw in any slice leaves before commit, so the transaction rolls back and no
            // slice is applied.
            SQLite::Transaction transaction(db);
            // With no ids the loop is skipped and an empty transaction commits.
            for (qsizetype from = 0; from < ids.size(); from += kSlice) {
                const qsizetype count = std::min(kSlice, ids.size() - from);
                std::string sql = statement + "(";
                for (qsizetype i = 0; i < count; ++i) {
                    sql += i == 0 ? "?" : ", ?";
                }
                sql += ")";
                SQLite::Statement query(db, sql);
                for (qsizetype i = 0; i < count; ++i) {
                    query.bind(static_cast<int>(i + 1), static_cast<int64_t>(ids[from + i]));
                }
                query.exec();
            }
            transaction.commit();
        };
    }

    std::function<void(Db&)> allMarkedCompleted(QueueTable table, QList<qint64> ids)
    {
        // Marking keeps the rows until completedDeleted removes every completed row of the table.
        return inSlicesOfIds(std::string("UPDATE ") + table.name + " SET status = 'completed' WHERE id IN ", std::move(ids));
    }

    std::function<void(Db&)> allDeleted(QueueTable table, QList<qint64> ids)
    {
        return inSlicesOfIds(std::string("DELETE FROM ") + table.name + " WHERE id IN ", std::move(ids));
    }

    std::function<void(Db&)> markedCompleted(QueueTable table, qint64 id)
    {
        return [table, id](Db& db) {
            SQLite::Statement update(db, std::string("UPDATE ") + table.name + " SET status = 'completed' WHERE id = ?1");
            update.bind(1, static_cast<int64_t>(id));
            update.exec();
        };
    }

    std::function<qint64(Db&)> completedDeleted(QueueTable table)
    {
        // Returns the number of rows removed, as exec reports the changes.
        return [table](Db& db) -> qint64 { return db.exec(std::string("DELETE FROM ") + table.name + " WHERE status = 'completed'"); };
    }

    // No owner: both NULL. Nobody: an empty user id, so that the row is told
    // apart from those written before owners were recorded.
    void bindOwner(SQLite::Statement& statement, int userIndex, const std::optional<RowOwner>& owner)
    {
        // An owner always binds its user id, even an empty one (nobody); only a missing owner
        // leaves user_id NULL.
        if (owner) {
            statement.bind(userIndex, utf8(owner->userId));
        } else {
            statement.bind(userIndex);
        }
        // An empty organisation is stored as NULL, which bindDue matches when it binds the
        // replaying owner.
        if (owner && !owner->organizationId.isEmpty()) {
            statement.bind(userIndex + 1, utf8(owner->organizationId));
        } else {
            statement.bind(userIndex + 1);
        }
    }

    void requireColumn(bool present, const char* table, const char* column)
    {
        // The check runs before the job is built, so an incomplete record never reaches the
        // worker.
        if (!present) {
            throw DatabaseValidationError(std::string(table) + ": the required column " + column + " is missing");
        }
    }

    std::shared_ptr<AppDatabase>& instanceSlot()
    {
        // Function-local static: empty at first; instance() fills it and closeDatabase() empties
        // it.
        static std::shared_ptr<AppDatabase> slot;
        return slot;
    }

    // The queues hold photos and screenshots until they are sent: the folder is
    // made owner-only (0700) and the file and SQLite's side files owner-only
    // (0600) on every open, also when an older version left them wider, and the
    // rights are read back so a file system that cannot keep them fails the open.
    void securePrivateDatabaseFile(const QString& filePath)
    {
        // Any of these bits still set after setPermissions means the file system did not keep
        // owner-only rights.
        constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther;
        constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QString folder = QFileInfo(filePath).absolutePath();
        // The folder's rights are read back after ensurePrivateFolder, so a folder that still
        // grants group or other access fails the open.
        if (!ensurePrivateFolder(folder) || (QFile::permissions(folder) & others)) {
            throw std::runtime_error("cannot make the database folder owner-only: " + utf8(folder));
        }
        QFile file(filePath);
        if (!file.exists()) {
            // Created empty before SQLite opens it, so it never exists with wider rights.
            if (!file.open(QIODevice::WriteOnly)) {
                throw std::runtime_error("cannot create " + utf8(filePath) + ": " + utf8(file.errorString()));
            }
            file.close();
        }
        // SQLite's side files exist only at times, so missing ones are skipped; the main file is
        // always secured.
        for (const QString& path : { filePath, filePath + "-wal", filePath + "-shm", filePath + "-journal" }) {
            if (path != filePath && !QFile::exists(path)) {
                continue;
            }
            if (!QFile::setPermissions(path, ownerOnly) || (QFile::permissions(path) & others)) {
                throw std::runtime_error("cannot make " + utf8(path) + " owner-only");
            }
        }
    }

    std::unique_ptr<Db> openFile(const QString& filePath)
    {
        securePrivateDatabaseFile(filePath);
        // Opened only after the rights are set; 5000 is the busy timeout in milliseconds handed to
        // SQLiteCpp.
        auto db = std::make_unique<Db>(utf8(filePath), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
        try {
            // Other schema errors propagate without being logged here; only a file newer than this
            // build is logged before the rethrow.
            DatabaseSchema::open(*db);
        } catch (const DatabaseTooNewError& error) {
            // Said once: the worker keeps this error and opens the file no more.
            log::error("AppDatabase",
                QStringLiteral("%1 (schema version %2; this build reads up to %3). The file is left unchanged: %4")
                    .arg(QString::fromUtf8(error.what()))
                    .arg(error.fileVersion())
                    .arg(DatabaseSchema::schemaVersion)
                    .arg(filePath));
            throw;
        }
        return db;
    }

} // namespace

// The provider wraps the process-wide instance instead of making its own, so every container reads
// the same database.
const Provider<std::shared_ptr<AppDatabase>> databaseProvider { "databaseProvider",
    [](Container&) { return std::make_unique<std::shared_ptr<AppDatabase>>(AppDatabase::instance()); } };

std::shared_ptr<AppDatabase> AppDatabase::instance()
{
    auto& slot = instanceSlot();
    // Created on first use at the default path; after closeDatabase() the next call opens a new
    // instance.
    if (!slot) {
        slot = std::make_shared<AppDatabase>(defaultFilePath());
    }
    return slot;
}

QCoro::Task<> AppDatabase::closeDatabase()
{
    // The slot is emptied first, so an instance() call from here on makes a fresh database instead
    // of returning the one that is closing.
    const std::shared_ptr<AppDatabase> database = std::exchange(instanceSlot(), nullptr);
    if (!database) {
        co_return;
    }
    co_await database->close();
}

QString AppDatabase::defaultFilePath()
{
    // AppDataLocation depends on the application and organisation names set on the Qt application.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/rododav.sqlite");
}

AppDatabase::AppDatabase(QString filePath, Clock clock)
    : m_filePath(std::move(filePath)), m_clock(std::move(clock)), m_worker([path = m_filePath] { return openFile(path); })
{
}

AppDatabase::~AppDatabase() = default;

qint64 AppDatabase::nowSeconds() const
{
    // Whole seconds: the fraction is cut off, as the columns store it.
    return nowFrom(m_clock).secondsSinceEpoch();
}

std::optional<RowOwner> AppDatabase::currentOwner() const
{
    // With no owner source, rows are written with no owner, leaving both columns NULL.
    if (!m_ownerSource) {
        return std::nullopt;
    }
    // A source that yields nothing means nobody is signed in: the row gets RowOwner::nobody(),
    // which sets it apart from an ownerless row.
    return m_ownerSource().value_or(RowOwner::nobody());
}

QCoro::Task<qint64> AppDatabase::insertOp(PendingOperationsCompanion record)
{
    requireColumn(record.type.has_value(), "pending_operations", "type");
    requireColumn(record.entryId.has_value(), "pending_operations", "entry_id");
    requireColumn(record.idempotencyKey.has_value(), "pending_operations", "idempotency_key");
    // An owner given with the record wins over the current one. Either way the owner is fixed
    // here, before the job runs later on the worker.
    const std::optional<RowOwner> owner = record.owner ? record.owner : currentOwner();
    std::function<qint64(Db&)> job = [record, owner](Db& db) -> qint64 {
        // Without a payload the column is not named, so the insert binds five parameters instead
        // of six.
        std::string sql = record.payload
            ? "INSERT INTO pending_operations (type, entry_id, idempotency_key, user_id, organization_id, payload) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
            : "INSERT INTO pending_operations (type, entry_id, idempotency_key, user_id, organization_id) "
              "VALUES (?1, ?2, ?3, ?4, ?5)";
        SQLite::Statement insert(db, sql);
        insert.bind(1, utf8(*record.type));
        insert.bind(2, utf8(*record.entryId));
        insert.bind(3, utf8(*record.idempotencyKey));
        bindOwner(insert, 4, owner);
        if (record.payload) {
            insert.bind(6, utf8(*record.payload));
        }
        insert.exec();
        // The new row id is read on the same connection right after the insert.
        return db.getLastInsertRowid();
    };
    auto task = m_worker.run<qint64>(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<qint64> AppDatabase::insertScreenshot(PendingScreenshotsCompanion record)
{
    requireColumn(record.imageBytes.has_value(), "pending_screenshots", "image_bytes");
    requireColumn(record.filename.has_value(), "pending_screenshots", "filename");
    requireColumn(record.capturedAt.has_value(), "pending_screenshots", "captured_at");
    const std::optional<RowOwner> owner = record.owner ? record.owner : currentOwner();
    std::function<qint64(Db&)> job = [record, owner](Db& db) -> qint64 {
        std::string sql = record.metadata
            ? "INSERT INTO pending_screenshots (image_bytes, filename, captured_at, entry_id, user_id, organization_id, metadata) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
            : "INSERT INTO pending_screenshots (image_bytes, filename, captured_at, entry_id, user_id, organization_id) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
        SQLite::Statement insert(db, sql);
        bindBlob(insert, 1, *record.imageBytes);
        insert.bind(2, utf8(*record.filename));
        // Stored as whole seconds: the milliseconds are divided by 1000, so 12999 ms becomes 12 s.
        insert.bind(3, static_cast<int64_t>(record.capturedAt->toMSecsSinceEpoch() / 1000));
        // NULL when the screenshot belongs to no entry.
        bindText(insert, 4, record.entryId);
        bindOwner(insert, 5, owner);
        if (record.metadata) {
            insert.bind(7, utf8(*record.metadata));
        }
        insert.exec();
        return db.getLastInsertRowid();
    };
    auto task = m_worker.run<qint64>(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<qint64> AppDatabase::insertVerification(PendingVerificationsCompanion record)
{
    requireColumn(record.imageBytes.has_value(), "pending_verifications", "image_bytes");
    requireColumn(record.filename.has_value(), "pending_verifications", "filename");
    requireColumn(record.capturedAt.has_value(), "pending_verifications", "captured_at");
    const std::optional<RowOwner> owner = record.owner ? record.owner : currentOwner();
    std::function<qint64(Db&)> job = [record, owner](Db& db) -> qint64 {
        SQLite::Statement insert(db,
            "INSERT INTO pending_verifications (image_bytes, filename, captured_at, skip_reason, user_id, organization_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        bindBlob(insert, 1, *record.imageBytes);
        insert.bind(2, utf8(*record.filename));
        insert.bind(3, static_cast<int64_t>(record.capturedAt->toMSecsSinceEpoch() / 1000));
        // NULL when no skip reason is given; a skip stores its reason next to an empty image.
        bindText(insert, 4, record.skipReason);
        bindOwner(insert, 5, owner);
        insert.exec();
        return db.getLastInsertRowid();
    };
    auto task = m_worker.run<qint64>(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<QList<PendingOperation>> AppDatabase::getPendingOps()
{
    // Every pending row, whatever its due time or owner, oldest first.
    return m_worker.run(pendingRows(kOperations, &readOperation));
}

QCoro::Task<QList<PendingScreenshot>> AppDatabase::getPendingScreenshots()
{
    return m_worker.run(pendingRows(kScreenshots, &readScreenshot));
}

QCoro::Task<QList<PendingVerification>> AppDatabase::getPendingVerifications()
{
    return m_worker.run(pendingRows(kVerifications, &readVerification));
}

QCoro::Task<QList<PendingOperation>> AppDatabase::getDuePendingOps(DueRowFilter filter)
{
    // now is taken when this method is called, not when the worker runs the query.
    return m_worker.run(dueRows(kOperations, &readOperation, filter, nowSeconds()));
}

QCoro::Task<QList<PendingScreenshot>> AppDatabase::getDuePendingScreenshots(DueRowFilter filter)
{
    return m_worker.run(dueRows(kScreenshots, &readScreenshot, filter, nowSeconds()));
}

QCoro::Task<QList<PendingScreenshot>> AppDatabase::getDuePendingScreenshotHeads(DueRowFilter filter)
{
    // Heads leave out the image; getScreenshotImage reads it for one row when that row is sent.
    return m_worker.run(dueRows(kScreenshotHeads, &readScreenshot, filter, nowSeconds()));
}

QCoro::Task<std::optional<QByteArray>> AppDatabase::getScreenshotImage(qint64 id)
{
    std::function<std::optional<QByteArray>(Db&)> job = [id](Db& db) -> std::optional<QByteArray> {
        SQLite::Statement query(db, "SELECT image_bytes FROM pending_screenshots WHERE id = ?1");
        query.bind(1, static_cast<int64_t>(id));
        // A row removed since its head was read gives nullopt rather than an empty image.
        if (!query.executeStep()) {
            return std::nullopt;
        }
        return blob(query.getColumn(0));
    };
    return m_worker.run(std::move(job));
}

QCoro::Task<QList<PendingVerification>> AppDatabase::getDuePendingVerifications(DueRowFilter filter)
{
    return m_worker.run(dueRows(kVerifications, &readVerification, filter, nowSeconds()));
}

QCoro::Task<qint64> AppDatabase::countDuePendingOps(DueRowFilter filter)
{
    return m_worker.run(dueCount(kOperations, filter, nowSeconds()));
}

QCoro::Task<qint64> AppDatabase::countDuePendingScreenshots(DueRowFilter filter)
{
    return m_worker.run(dueCount(kScreenshots, filter, nowSeconds()));
}

QCoro::Task<qint64> AppDatabase::countDuePendingVerifications(DueRowFilter filter)
{
    return m_worker.run(dueCount(kVerifications, filter, nowSeconds()));
}

QCoro::Task<qint64> AppDatabase::countPending()
{
    std::function<qint64(Db&)> job = [](Db& db) -> qint64 {
        // Pending rows of all three queues in one statement, whatever their next attempt or owner.
        SQLite::Statement query(db,
            "SELECT (SELECT COUNT(*) FROM pending_operations WHERE status = 'pending')"
            " + (SELECT COUNT(*) FROM pending_screenshots WHERE status = 'pending')"
            " + (SELECT COUNT(*) FROM pending_verifications WHERE status = 'pending')");
        query.executeStep();
        return query.getColumn(0).getInt64();
    };
    return m_worker.run(std::move(job));
}

QCoro::Task<> AppDatabase::incrementOpRetry(qint64 id, std::chrono::seconds delay)
{
    return m_worker.run(retryCounted(kOperations, id, nowSeconds(), delay.count()));
}

QCoro::Task<> AppDatabase::incrementScreenshotRetry(qint64 id, std::chrono::seconds delay)
{
    return m_worker.run(retryCounted(kScreenshots, id, nowSeconds(), delay.count()));
}

QCoro::Task<> AppDatabase::incrementVerificationRetry(qint64 id, std::chrono::seconds delay)
{
    return m_worker.run(retryCounted(kVerifications, id, nowSeconds(), delay.count()));
}

QCoro::Task<qint64> AppDatabase::countPendingOps(QString entryId, std::optional<QString> type)
{
    std::function<qint64(Db&)> job = [entryId, type](Db& db) -> qint64 {
        SQLite::Statement count(db,
            type ? "SELECT COUNT(*) FROM pending_operations WHERE status = 'pending' AND entry_id = ?1 AND type = ?2"
                 : "SELECT COUNT(*) FROM pending_operations WHERE status = 'pending' AND entry_id = ?1");
        count.bind(1, entryId.toStdString());
        if (type) {
            count.bind(2, type->toStdString());
        }
        count.executeStep();
        return count.getColumn(0).getInt64();
    };
    return m_worker.run(std::move(job));
}

QCoro::Task<> AppDatabase::deferOp(qint64 id, std::chrono::seconds delay)
{
    return m_worker.run(retryDeferred(kOperations, id, nowSeconds(), delay.count()));
}

QCoro::Task<> AppDatabase::wipeLog()
{
    // TRUNCATE copies the write-ahead log into the database and then empties the log file.
    std::function<void(Db&)> job = [](Db& db) {
        // Answers with a row (busy flag, log frames, frames copied).
        SQLite::Statement checkpoint(db, "PRAGMA wal_checkpoint(TRUNCATE);");
        checkpoint.executeStep();
    };
    return m_worker.run(std::move(job));
}

QCoro::Task<> AppDatabase::deferScreenshot(qint64 id, std::chrono::seconds delay)
{
    return m_worker.run(retryDeferred(kScreenshots, id, nowSeconds(), delay.count()));
}

QCoro::Task<> AppDatabase::deferVerification(qint64 id, std::chrono::seconds delay)
{
    return m_worker.run(retryDeferred(kVerifications, id, nowSeconds(), delay.count()));
}

QCoro::Task<> AppDatabase::markOpFailed(qint64 id)
{
    // now is taken at call time. A failed operation is no longer pending, so it is never due and
    // no longer counted by countPending.
    std::function<void(Db&)> job = [id, now = nowSeconds()](Db& db) {
        SQLite::Statement update(db, "UPDATE pending_operations SET status = 'failed', last_attempt = ?1 WHERE id = ?2");
        update.bind(1, static_cast<int64_t>(now));
        update.bind(2, static_cast<int64_t>(id));
        update.exec();
    };
    return m_worker.run(std::move(job));
}

QCoro::Task<> AppDatabase::markOpCompleted(qint64 id)
{
    // The row stays in the table until deleteCompletedOps removes completed rows.
    return m_worker.run(markedCompleted(kOperations, id));
}

QCoro::Task<> AppDatabase::markScreenshotCompleted(qint64 id)
{
    return m_worker.run(markedCompleted(kScreenshots, id));
}

QCoro::Task<> AppDatabase::markVerificationCompleted(qint64 id)
{
    return m_worker.run(markedCompleted(kVerifications, id));
}

QCoro::Task<> AppDatabase::markOpsCompleted(QList<qint64> ids)
{
    // All ids go in one transaction, in slices of 500.
    return m_worker.run(allMarkedCompleted(kOperations, std::move(ids)));
}

QCoro::Task<> AppDatabase::markScreenshotsCompleted(QList<qint64> ids)
{
    return m_worker.run(allMarkedCompleted(kScreenshots, std::move(ids)));
}

QCoro::Task<> AppDatabase::markVerificationsCompleted(QList<qint64> ids)
{
    return m_worker.run(allMarkedCompleted(kVerifications, std::move(ids)));
}

QCoro::Task<qint64> AppDatabase::deleteCompletedOps()
{
    // Returns how many completed rows were removed.
    return m_worker.run(completedDeleted(kOperations));
}

QCoro::Task<> AppDatabase::deleteScreenshots(QList<qint64> ids)
{
    // Deletes by id whatever the status, unlike deleteCompletedScreenshots.
    return m_worker.run(allDeleted(kScreenshots, std::move(ids)));
}

QCoro::Task<> AppDatabase::deleteVerifications(QList<qint64> ids)
{
    return m_worker.run(allDeleted(kVerifications, std::move(ids)));
}

QCoro::Task<qint64> AppDatabase::deleteCompletedScreenshots()
{
    return m_worker.run(completedDeleted(kScreenshots));
}

QCoro::Task<qint64> AppDatabase::deleteCompletedVerifications()
{
    return m_worker.run(completedDeleted(kVerifications));
}

QCoro::Task<> AppDatabase::close()
{
    // Closes through the worker; closeDatabase() first empties the shared slot and then awaits
    // this.
    return m_worker.close();
}

} // namespace rododav
