#include "core/database/database_schema.h"

#include "core/database/database_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <set>
#include <string>

namespace rododav {

namespace {
    // Current definitions. The owner columns come last: older files get them by
    // ALTER TABLE, which appends, so every file has the same column order.
    constexpr const char* kCreatePendingOperations
        = "CREATE TABLE IF NOT EXISTS pending_operations ("
          "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
          "type TEXT NOT NULL, "
          "entry_id TEXT NOT NULL, "
          "payload TEXT NOT NULL DEFAULT '{}', "
          "idempotency_key TEXT NOT NULL, "
          "retry_count INTEGER NOT NULL DEFAULT 0, "
          "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
          "last_attempt INTEGER NULL, "
          "next_attempt_at INTEGER NULL, "
          "status TEXT NOT NULL DEFAULT 'pending', "
          "user_id TEXT NULL, "
          "organization_id TEXT NULL)";

    constexpr const char* kCreatePendingScreenshots = "CREATE TABLE IF NOT EXISTS pending_screenshots ("
                                                      "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                                      "entry_id TEXT NULL, "
                                                      "image_bytes BLOB NOT NULL, "
                                                      "filename TEXT NOT NULL, "
                                                      "metadata TEXT NOT NULL DEFAULT '{}', "
                                                      "retry_count INTEGER NOT NULL DEFAULT 0, "
                                                      "captured_at INTEGER NOT NULL, "
                                                      "last_attempt INTEGER NULL, "
                                                      "next_attempt_at INTEGER NULL, "
                                                      "status TEXT NOT NULL DEFAULT 'pending', "
                                                      "user_id TEXT NULL, "
                                                      "organization_id TEXT NULL)";

    constexpr const char* kCreatePendingVerifications = "CREATE TABLE IF NOT EXISTS pending_verifications ("
                                                        "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                                        "image_bytes BLOB NOT NULL, "
                                                        "filename TEXT NOT NULL, "
                                                        "skip_reason TEXT NULL, "
                                                        "retry_count INTEGER NOT NULL DEFAULT 0, "
                                                        "captured_at INTEGER NOT NULL, "
                                                        "last_attempt INTEGER NULL, "
                                                        "next_attempt_at INTEGER NULL, "
                                                        "status TEXT NOT NULL DEFAULT 'pending', "
                                                        "user_id TEXT NULL, "
                                                        "organization_id TEXT NULL)";

    constexpr const char* kCreateCachedTimeEntries = "CREATE TABLE IF NOT EXISTS cached_time_entries ("
                                                     "id TEXT NOT NULL PRIMARY KEY, "
                                                     "project_id TEXT NOT NULL, "
                                                     "task_id TEXT NULL, "
                                                     "description TEXT NULL, "
                                                     "start_time INTEGER NOT NULL, "
                                                     "end_time INTEGER NULL, "
                                                     "duration INTEGER NOT NULL DEFAULT 0, "
                                                     "status TEXT NOT NULL, "
                                                     "project_name TEXT NULL, "
                                                     "project_color TEXT NULL, "
                                                     "synced_at INTEGER NULL)";

    constexpr const char* kIndices[] = {
        "CREATE INDEX IF NOT EXISTS idx_pending_ops_status_next ON pending_operations(status, next_attempt_at)",
        "CREATE INDEX IF NOT EXISTS idx_pending_ops_status_created ON pending_operations(status, created_at)",
        "CREATE INDEX IF NOT EXISTS idx_pending_ss_status_next ON pending_screenshots(status, next_attempt_at)",
        "CREATE INDEX IF NOT EXISTS idx_pending_ss_status_captured ON pending_screenshots(status, captured_at)",
        // Every column a pass lists, led by those of its order. The image sits
        // in the middle of the row, so reaching any column after it walks all
        // of its overflow pages: listing, counting and the owner rule read
        // this index alone.
        "CREATE INDEX IF NOT EXISTS idx_pending_ss_heads ON pending_screenshots(status, captured_at, id, next_attempt_at, user_id, "
        "organization_id, entry_id, filename, metadata, retry_count, last_attempt)",
        "CREATE INDEX IF NOT EXISTS idx_pending_ver_status_next ON pending_verifications(status, next_attempt_at)",
        "CREATE INDEX IF NOT EXISTS idx_pending_ver_status_captured ON pending_verifications(status, captured_at)",
        "CREATE INDEX IF NOT EXISTS idx_cached_entries_start ON cached_time_entries(start_time DESC)",
    };

    void addOwnerColumns(SQLite::Database& db, const char* table)
    {
        const std::string name(table);
        db.exec("ALTER TABLE " + name + " ADD COLUMN user_id TEXT NULL");
        db.exec("ALTER TABLE " + name + " ADD COLUMN organization_id TEXT NULL");
    }

    // The columns this build reads and writes, per queue table.
    struct UsedColumns {
        const char* table;
        std::set<std::string> columns;
    };

    const UsedColumns kUsedColumns[] = {
        { "pending_operations",
            { "id", "type", "entry_id", "payload", "idempotency_key", "retry_count", "created_at", "last_attempt", "next_attempt_at",
                "status", "user_id", "organization_id" } },
        { "pending_screenshots",
            { "id", "entry_id", "image_bytes", "filename", "metadata", "retry_count", "captured_at", "last_attempt", "next_attempt_at",
                "status", "user_id", "organization_id" } },
        { "pending_verifications",
            { "id", "image_bytes", "filename", "skip_reason", "retry_count", "captured_at", "last_attempt", "next_attempt_at", "status",
                "user_id", "organization_id" } },
    };

    // Whether a file of a newer version still has every column we use, and no
    // column our inserts would leave without a value.
    bool newerFileIsUsable(SQLite::Database& db)
    {
        for (const UsedColumns& used : kUsedColumns) {
            SQLite::Statement query(db, std::string("PRAGMA table_info(") + used.table + ")");
            std::set<std::string> found;
            while (query.executeStep()) {
                const std::string name = query.getColumn(1).getString();
                const bool required = query.getColumn(3).getInt() != 0 && query.getColumn(4).isNull() && query.getColumn(5).getInt() == 0;
                if (required && !used.columns.count(name)) {
                    return false;
                }
                found.insert(name);
            }
            if (!std::includes(found.begin(), found.end(), used.columns.begin(), used.columns.end())) {
                return false;
            }
        }
        return true;
    }
} // namespace

int DatabaseSchema::userVersion(SQLite::Database& db)
{
    SQLite::Statement query(db, "PRAGMA user_version");
    return query.executeStep() ? query.getColumn(0).getInt() : 0;
}

void DatabaseSchema::open(SQLite::Database& db)
{
    // A newer file is read without a transaction and, when this build cannot
    // use its tables, refused before anything (the pragmas included) touches it.
    const int found = userVersion(db);
    if (found > schemaVersion && !newerFileIsUsable(db)) {
        throw DatabaseTooNewError(found);
    }
    if (found == 0) {
        // Images are most of what the queue holds: on 16 KiB pages a 250 KB
        // screenshot spans 16 overflow pages instead of 62, and reading,
        // listing and deleting it walks a quarter of the pages. Only a file
        // not yet written takes the size; an existing one keeps its own.
        db.exec("PRAGMA page_size = " + std::to_string(pageSize));
    }
    {
        // IMMEDIATE: the version is read and raised under one write lock.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const int version = userVersion(db);
        if (version < schemaVersion) {
            if (version == 0) {
                create(db);
            } else {
                upgrade(db, version);
            }
            db.exec("PRAGMA user_version = " + std::to_string(schemaVersion));
        }
        transaction.commit();
    }
    applyPragmas(db);
}

void DatabaseSchema::create(SQLite::Database& db)
{
    db.exec(kCreatePendingOperations);
    db.exec(kCreatePendingScreenshots);
    db.exec(kCreatePendingVerifications);
    db.exec(kCreateCachedTimeEntries);
    createIndices(db);
}

void DatabaseSchema::upgrade(SQLite::Database& db, int from)
{
    if (from < 2) {
        // Created in its current form, next-attempt and owner columns included.
        db.exec(kCreatePendingVerifications);
    }
    if (from < 3) {
        db.exec("ALTER TABLE pending_operations ADD COLUMN next_attempt_at INTEGER NULL");
        db.exec("ALTER TABLE pending_screenshots ADD COLUMN next_attempt_at INTEGER NULL");
        if (from == 2) {
            db.exec("ALTER TABLE pending_verifications ADD COLUMN next_attempt_at INTEGER NULL");
        }
    }
    if (from < 4) {
        addOwnerColumns(db, "pending_operations");
        addOwnerColumns(db, "pending_screenshots");
        if (from >= 2) {
            addOwnerColumns(db, "pending_verifications");
        }
    }
    // Version 5 only adds the screenshot heads index.
    createIndices(db);
}

void DatabaseSchema::createIndices(SQLite::Database& db)
{
    for (const char* statement : kIndices) {
        db.exec(statement);
    }
}

void DatabaseSchema::applyPragmas(SQLite::Database& db)
{
    // journal_mode answers with a row; exec() would refuse it.
    SQLite::Statement journal(db, "PRAGMA journal_mode = WAL;");
    journal.executeStep();
    db.exec("PRAGMA synchronous = NORMAL;");
    db.exec("PRAGMA foreign_keys = ON;");
    // Sent and discarded screenshots and face photos must not be
    // recoverable from the file: a delete zeroes every page it frees (an
    // image's overflow chain included), not only the pages it writes anyway.
    // AppDatabase::wipeLog then clears the log's older copies. (Answers with
    // a row.)
    SQLite::Statement secureDelete(db, "PRAGMA secure_delete = ON;");
    secureDelete.executeStep();
    SQLite::Statement busy(db, "PRAGMA busy_timeout = 5000;");
    busy.executeStep();
    // 2 MiB: the app's own rows fit many times over. A larger cache filled
    // with the images of an offline backlog, each written once and read
    // once, and the memory stayed with the process after the backlog was
    // sent. The price: a pass's delete of the images it sent reads their
    // pages from the file again (a few ms a pass).
    db.exec("PRAGMA cache_size = -2048;");
}

} // namespace rododav
