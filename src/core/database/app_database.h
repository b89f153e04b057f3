#pragma once

#include "core/container/provider.h"
#include "core/database/database_schema.h"
#include "core/database/database_worker.h"
#include "core/database/pending_operation.h"
#include "core/database/pending_screenshot.h"
#include "core/database/pending_verification.h"
#include "core/database/row_owner.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

// Which due rows a replay may read.
struct DueRowFilter {
    std::optional<int> limit; // at most this many rows, oldest first
    // Only rows this session may replay: its own and those without an owner.
    std::optional<RowOwner> replayableBy;

    friend bool operator==(const DueRowFilter&, const DueRowFilter&) = default;
};

// The local SQLite file of the three offline queues (and the unused cache
// table). Every statement runs on one worker thread, in the order issued;
// each operation is one statement and its errors reach the caller unchanged.
// The file is opened, created or upgraded by the first statement.
class AppDatabase {
public:
    using OwnerSource = std::function<std::optional<RowOwner>()>;

    // The version a file is stamped with: the schema's own, never a copy of it.
    static constexpr int schemaVersion = DatabaseSchema::schemaVersion;

    // The process-wide database on defaultFilePath(), created on first use.
    static std::shared_ptr<AppDatabase> instance();
    // Closes the process-wide database (after the statements already issued)
    // and forgets it; without one it does nothing. No time limit of its own:
    // the caller bounds the wait.
    static QCoro::Task<> closeDatabase();
    // "rododav.sqlite" in the application-support folder.
    static QString defaultFilePath();

    // A database of its own on `filePath` (tests, tools). `clock` gives "now"
    // for the due rule and the retry times; the system clock by default.
    explicit AppDatabase(QString filePath, Clock clock = {});
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    QString filePath() const { return m_filePath; }

    // The owner of an inserted row whose record names none, read when the
    // insert is called: the signed-in session, or nobody when the source gives
    // nothing (such a row is never replayed). Without a source those rows get
    // no owner, like rows written before owners were recorded. Event loop only.
    void setOwnerSource(OwnerSource source) { m_ownerSource = std::move(source); }

    // Inserts; the result is the new row id. A record without a required
    // column fails with DatabaseValidationError before any SQL runs.
    QCoro::Task<qint64> insertOp(PendingOperationsCompanion record);
    QCoro::Task<qint64> insertScreenshot(PendingScreenshotsCompanion record);
    QCoro::Task<qint64> insertVerification(PendingVerificationsCompanion record);

    // Every pending row, oldest first (same second: by id).
    QCoro::Task<QList<PendingOperation>> getPendingOps();
    QCoro::Task<QList<PendingScreenshot>> getPendingScreenshots();
    QCoro::Task<QList<PendingVerification>> getPendingVerifications();

    // Pending rows with no next-attempt time or one not after now, oldest
    // first. A command also waits while an older pending command of its
    // entry waits for a later attempt, so an entry's commands are replayed in
    // the order they were queued.
    QCoro::Task<QList<PendingOperation>> getDuePendingOps(DueRowFilter filter = {});
    QCoro::Task<QList<PendingScreenshot>> getDuePendingScreenshots(DueRowFilter filter = {});
    QCoro::Task<QList<PendingVerification>> getDuePendingVerifications(DueRowFilter filter = {});
    // As getDuePendingScreenshots, with every row's imageBytes left empty;
    // getScreenshotImage reads one row's image (none: the row is gone).
    QCoro::Task<QList<PendingScreenshot>> getDuePendingScreenshotHeads(DueRowFilter filter = {});
    QCoro::Task<std::optional<QByteArray>> getScreenshotImage(qint64 id);
    // How many rows those reads would give without their limit.
    QCoro::Task<qint64> countDuePendingOps(DueRowFilter filter = {});
    QCoro::Task<qint64> countDuePendingScreenshots(DueRowFilter filter = {});
    QCoro::Task<qint64> countDuePendingVerifications(DueRowFilter filter = {});

    // Rows with status "pending" in the three queues together (a COUNT, never
    // a read of the rows: the queues may hold thousands of images).
    QCoro::Task<qint64> countPending();
    // Pending commands of one entry, due or not; of one type when given.
    QCoro::Task<qint64> countPendingOps(QString entryId, std::optional<QString> type = std::nullopt);

    // retry_count + 1, last_attempt = now, next_attempt_at = now + delay.
    QCoro::Task<> incrementOpRetry(qint64 id, std::chrono::seconds delay);
    QCoro::Task<> incrementScreenshotRetry(qint64 id, std::chrono::seconds delay);
    QCoro::Task<> incrementVerificationRetry(qint64 id, std::chrono::seconds delay);
    // last_attempt = now, next_attempt_at = now + delay; retry_count stays
    // (a transient failure does not count toward the retry limit).
    QCoro::Task<> deferOp(qint64 id, std::chrono::seconds delay);
    QCoro::Task<> deferScreenshot(qint64 id, std::chrono::seconds delay);
    QCoro::Task<> deferVerification(qint64 id, std::chrono::seconds delay);

    QCoro::Task<> markOpFailed(qint64 id); // status "failed", last_attempt = now
    QCoro::Task<> markOpCompleted(qint64 id);
    QCoro::Task<> markScreenshotCompleted(qint64 id);
    QCoro::Task<> markVerificationCompleted(qint64 id);
    // Every row of `ids` "completed", in one transaction (one commit).
    QCoro::Task<> markOpsCompleted(QList<qint64> ids);
    QCoro::Task<> markScreenshotsCompleted(QList<qint64> ids);
    QCoro::Task<> markVerificationsCompleted(QList<qint64> ids);

    // Removes every row of `ids` in one transaction: a sent image is deleted
    // at once rather than rewritten as "completed" and deleted later.
    QCoro::Task<> deleteScreenshots(QList<qint64> ids);
    QCoro::Task<> deleteVerifications(QList<qint64> ids);

    // "failed" rows are never deleted. The result is the number of rows removed.
    QCoro::Task<qint64> deleteCompletedOps();
    QCoro::Task<qint64> deleteCompletedScreenshots();
    QCoro::Task<qint64> deleteCompletedVerifications();

    // Deletes zero what they free, but the write-ahead log still holds the
    // pages as they were before: this copies the log into the file and
    // empties it, so nothing deleted stays readable in either. Run after a
    // pass that deleted images (a checkpoint costs a sync of the file).
    QCoro::Task<> wipeLog();

    // Closes this connection after the statements already issued.
    QCoro::Task<> close();

private:
    qint64 nowSeconds() const;
    std::optional<RowOwner> currentOwner() const;

    QString m_filePath;
    Clock m_clock;
    OwnerSource m_ownerSource;
    DatabaseWorker m_worker;
};

// The process-wide database (AppDatabase::instance()).
extern const Provider<std::shared_ptr<AppDatabase>> databaseProvider;

} // namespace rododav
