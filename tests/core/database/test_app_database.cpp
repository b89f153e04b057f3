#include "core/database/app_database.h"
#include "core/database/database_error.h"
#include "core/database/database_schema.h"
#include "core/database/database_worker.h"
#include "core/util/wakeup.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>

using namespace rododav;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // Starts at a fixed second so tests can compute due times exactly.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // The returned clock reads now through this pointer on every call, so moving now moves the
    // database's clock; the FakeClock must outlive the database using it.
    Clock function()
    {
        return [this] { return Instant::fromDateTime(now); };
    }
};

QStringList columnsOf(SQLite::Database& db, const std::string& table)
{
    QStringList names;
    SQLite::Statement query(db, "PRAGMA table_info(" + table + ")");
    while (query.executeStep()) {
        names << QString::fromStdString(query.getColumn(1).getString());
    }
    return names;
}

// Only indices named with idx_ are kept, which leaves out the indices SQLite makes by itself for
// keys.
QSet<QString> indicesOf(SQLite::Database& db)
{
    QSet<QString> names;
    for (const char* table : { "pending_operations", "pending_screenshots", "pending_verifications", "cached_time_entries" }) {
        SQLite::Statement query(db, std::string("PRAGMA index_list(") + table + ")");
        while (query.executeStep()) {
            const QString name = QString::fromStdString(query.getColumn(1).getString());
            if (name.startsWith("idx_")) {
                names << name;
            }
        }
    }
    return names;
}

// user_version holds the schema number the app stamps on its file.
int userVersion(SQLite::Database& db)
{
    SQLite::Statement query(db, "PRAGMA user_version");
    query.executeStep();
    return query.getColumn(0).getInt();
}

// A pragma as a connection opened the app's way sees it (pragmas such as
// secure_delete hold per connection, not in the file).
int pragmaOfTheAppsConnection(const QString& path, const std::string& pragma)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    DatabaseSchema::open(db);
    SQLite::Statement query(db, "PRAGMA " + pragma);
    query.executeStep();
    return query.getColumn(0).getInt();
}

// Returns the first column of the first row, for counts and single values.
qint64 scalar(SQLite::Database& db, const std::string& sql)
{
    SQLite::Statement query(db, sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// Expected column order of a new file; an upgraded file only needs the same set.
const QStringList kOperationColumns { "id", "type", "entry_id", "payload", "idempotency_key", "retry_count", "created_at", "last_attempt",
    "next_attempt_at", "status", "user_id", "organization_id" };
const QStringList kScreenshotColumns { "id", "entry_id", "image_bytes", "filename", "metadata", "retry_count", "captured_at",
    "last_attempt", "next_attempt_at", "status", "user_id", "organization_id" };
const QStringList kVerificationColumns { "id", "image_bytes", "filename", "skip_reason", "retry_count", "captured_at", "last_attempt",
    "next_attempt_at", "status", "user_id", "organization_id" };
// Every index a current file must have over the queue and cache tables.
const QSet<QString> kIndices { "idx_pending_ops_status_next", "idx_pending_ops_status_created", "idx_pending_ss_status_next",
    "idx_pending_ss_status_captured", "idx_pending_ss_heads", "idx_pending_ver_status_next", "idx_pending_ver_status_captured",
    "idx_cached_entries_start" };

// Files as earlier releases wrote them.
void writeVersion1(SQLite::Database& db)
{
    // Version 1 had no retry times, no owners and no verification table; one operation row and one
    // screenshot row are written so upgrades can be shown to keep data.
    db.exec(
        "CREATE TABLE pending_operations (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, "
        "entry_id TEXT NOT NULL, payload TEXT NOT NULL DEFAULT '{}', idempotency_key TEXT NOT NULL, "
        "retry_count INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
        "last_attempt INTEGER NULL, status TEXT NOT NULL DEFAULT 'pending')");
    db.exec("CREATE TABLE pending_screenshots (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, entry_id TEXT NULL, "
            "image_bytes BLOB NOT NULL, filename TEXT NOT NULL, metadata TEXT NOT NULL DEFAULT '{}', "
            "retry_count INTEGER NOT NULL DEFAULT 0, captured_at INTEGER NOT NULL, last_attempt INTEGER NULL, "
            "status TEXT NOT NULL DEFAULT 'pending')");
    db.exec("CREATE TABLE cached_time_entries (id TEXT NOT NULL PRIMARY KEY, project_id TEXT NOT NULL, task_id TEXT NULL, "
            "description TEXT NULL, start_time INTEGER NOT NULL, end_time INTEGER NULL, duration INTEGER NOT NULL DEFAULT 0, "
            "status TEXT NOT NULL, project_name TEXT NULL, project_color TEXT NULL, synced_at INTEGER NULL)");
    db.exec("INSERT INTO pending_operations (type, entry_id, idempotency_key, created_at) VALUES ('stop', 'e1', 'stop_e1_1', 100)");
    db.exec("INSERT INTO pending_screenshots (image_bytes, filename, captured_at) VALUES (x'FFD8', 'a.jpg', 100)");
    db.exec("PRAGMA user_version = 1");
}

void addVersion2(SQLite::Database& db)
{
    db.exec("CREATE TABLE pending_verifications (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, image_bytes BLOB NOT NULL, "
            "filename TEXT NOT NULL, skip_reason TEXT NULL, retry_count INTEGER NOT NULL DEFAULT 0, "
            "captured_at INTEGER NOT NULL, last_attempt INTEGER NULL, status TEXT NOT NULL DEFAULT 'pending')");
    // The verification row has a zero-length image and a skip reason.
    db.exec("INSERT INTO pending_verifications (image_bytes, filename, skip_reason, captured_at) VALUES (x'', 'v.jpg', 'busy', 100)");
    db.exec("PRAGMA user_version = 2");
}

void addVersion3(SQLite::Database& db)
{
    // Version 3 adds the next-attempt column to all three queues, plus the two operation indices.
    db.exec("ALTER TABLE pending_operations ADD COLUMN next_attempt_at INTEGER NULL");
    db.exec("ALTER TABLE pending_screenshots ADD COLUMN next_attempt_at INTEGER NULL");
    db.exec("ALTER TABLE pending_verifications ADD COLUMN next_attempt_at INTEGER NULL");
    db.exec("CREATE INDEX idx_pending_ops_status_next ON pending_operations(status, next_attempt_at)");
    db.exec("CREATE INDEX idx_pending_ops_status_created ON pending_operations(status, created_at)");
    db.exec("PRAGMA user_version = 3");
}

void addVersion4(SQLite::Database& db)
{
    // Version 4 adds the owner columns and five more indices; idx_pending_ss_heads in kIndices is
    // never written here, so only the class's own upgrade to 5 can supply it.
    for (const char* table : { "pending_operations", "pending_screenshots", "pending_verifications" }) {
        db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN user_id TEXT NULL");
        db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN organization_id TEXT NULL");
    }
    db.exec("CREATE INDEX idx_pending_ss_status_next ON pending_screenshots(status, next_attempt_at)");
    db.exec("CREATE INDEX idx_pending_ss_status_captured ON pending_screenshots(status, captured_at)");
    db.exec("CREATE INDEX idx_pending_ver_status_next ON pending_verifications(status, next_attempt_at)");
    db.exec("CREATE INDEX idx_pending_ver_status_captured ON pending_verifications(status, captured_at)");
    db.exec("CREATE INDEX idx_cached_entries_start ON cached_time_entries(start_time DESC)");
    db.exec("PRAGMA user_version = 4");
}

// Builds a file up to the requested version by applying each step in turn on one connection.
void writeFileOfVersion(const QString& path, int version)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    writeVersion1(db);
    if (version >= 2) {
        addVersion2(db);
    }
    if (version >= 3) {
        addVersion3(db);
    }
    if (version >= 4) {
        addVersion4(db);
    }
}

// Reads the whole file for byte comparison; a file that cannot be opened gives an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class TestAppDatabase : public QObject {
    Q_OBJECT

private slots:
    void newFileGetsTheFullSchemaWithOwnerOnlyRights()
    {
        test::TempHome home;
        // The default path is taken inside a temporary home, and only its file name is checked.
        const QString path = AppDatabase::defaultFilePath();
        QVERIFY(path.endsWith("/rododav.sqlite"));
        {
            // The scope closes the database before a second connection reads the file.
            AppDatabase database(path);
            // The first statement opens the file, and an empty store counts 0.
            QCOMPARE(test::await(database.countPending()), 0);
        }
        SQLite::Database db(path.toStdString());
        QCOMPARE(userVersion(db), 5);
        QCOMPARE(AppDatabase::schemaVersion, userVersion(db)); // what the class says is what the file gets
        QCOMPARE(columnsOf(db, "pending_operations"), kOperationColumns);
        QCOMPARE(columnsOf(db, "pending_screenshots"), kScreenshotColumns);
        QCOMPARE(columnsOf(db, "pending_verifications"), kVerificationColumns);
        QCOMPARE(columnsOf(db, "cached_time_entries").size(), 11);
        QCOMPARE(indicesOf(db), kIndices);
        const auto rights = QFile(path).permissions();
        // The new file may grant no read to group or others and no write to others.
        QCOMPARE(rights & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());
    }

    void wideRightsOfAnOlderFileAreNarrowedOnOpen()
    {
        QTemporaryDir dir;
        // The file sits in a folder of its own so the folder's rights can be widened and checked
        // too.
        const QString folder = dir.filePath("support");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/rododav.sqlite";
        {
            AppDatabase database(path);
            test::await(database.countPending());
        }
        const auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, wide));
        // Group and others get read, and the folder gets execute for all, as an older file might
        // have been left.
        QVERIFY(QFile::setPermissions(folder, wide | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));

        AppDatabase database(path);
        test::await(database.countPending());
        // After reopening, neither the file, its folder nor any WAL or shared-memory side file may
        // grant anything to group or others.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(folder) & others, QFileDevice::Permissions());
        for (const QString& side : { path + "-wal", path + "-shm" }) {
            if (QFile::exists(side)) {
                QCOMPARE(QFile::permissions(side) & others, QFileDevice::Permissions());
            }
        }
    }

    void pragmasApplyOnEveryOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("db.sqlite");
        for (int open = 0; open < 2; ++open) {
            AppDatabase database(path);
            test::await(database.countPending());
        }
        SQLite::Database db(path.toStdString());
        SQLite::Statement mode(db, "PRAGMA journal_mode");
        mode.executeStep();
        // The WAL journal mode is stored in the file, so a plain connection sees it.
        QCOMPARE(QString::fromStdString(mode.getColumn(0).getString()), QStringLiteral("wal"));
        QCOMPARE(userVersion(db), 5);
        QCOMPARE(pragmaOfTheAppsConnection(path, "secure_delete"), 1); // on: freed pages are zeroed
        // A file created by the class gets the schema's page size, unlike the upgraded files
        // below.
        QCOMPARE(scalar(db, "PRAGMA page_size"), DatabaseSchema::pageSize); // a new file
    }

    void upgradesEarlierFiles_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
        QTest::newRow("version 3") << 3;
        QTest::newRow("version 4") << 4;
    }

    void upgradesEarlierFiles()
    {
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString path = dir.filePath("db.sqlite");
        // Each row writes a file at that version, then opens it with the class, which brings it up
        // to 5 on first use.
        writeFileOfVersion(path, version);

        FakeClock clock;
        AppDatabase database(path, clock.function());
        const auto ops = test::await(database.getDuePendingOps());
        QCOMPARE(ops.size(), 1); // kept, due at once (no next-attempt time), no owner
        QCOMPARE(ops[0].idempotencyKey, QStringLiteral("stop_e1_1"));
        QVERIFY(!ops[0].nextAttemptAt.has_value());
        QVERIFY(!ops[0].owner().has_value());
        const auto shots = test::await(database.getDuePendingScreenshots());
        QCOMPARE(shots.size(), 1);
        QCOMPARE(shots[0].imageBytes, QByteArray("\xFF\xD8"));
        // The verification table exists only from version 2 on, and that step writes its single
        // row.
        QCOMPARE(test::await(database.getDuePendingVerifications()).size(), version >= 2 ? 1 : 0);
        // Closing releases the file before the second connection reads the schema.
        test::await(database.close());

        SQLite::Database db(path.toStdString());
        QCOMPARE(userVersion(db), 5);
        // The helper files were made with SQLite's default 4096-byte pages, and an upgrade does
        // not change them.
        QCOMPARE(scalar(db, "PRAGMA page_size"), 4096); // an existing file keeps its pages
        // ALTER TABLE appends, so compare the column sets; reads name their columns.
        auto sorted = [](QStringList names) {
            names.sort();
            return names;
        };
        QCOMPARE(sorted(columnsOf(db, "pending_operations")), sorted(kOperationColumns));
        QCOMPARE(sorted(columnsOf(db, "pending_screenshots")), sorted(kScreenshotColumns));
        QCOMPARE(sorted(columnsOf(db, "pending_verifications")), sorted(kVerificationColumns));
        QCOMPARE(indicesOf(db), kIndices);
    }

    void failedUpgradeLeavesTheFileAsItWas()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("db.sqlite");
        // A version 2 file needs steps 3 to 5, so the failure comes after earlier changes of the
        // same upgrade.
        writeFileOfVersion(path, 2);
        {
            // A table under an index's name makes the last step of the upgrade
            // fail, after the columns were already added.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("CREATE TABLE idx_cached_entries_start (x INTEGER)");
        }
        // Snapshot of the bytes before the class touches the file, used to show that nothing of
        // the failed upgrade remains.
        const QByteArray before = fileBytes(path);

        AppDatabase database(path);
        // The upgrade's failure reaches the caller as the statement's SQLite exception.
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, test::await(database.getPendingOps()));
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            QCOMPARE(userVersion(db), 2);
            QVERIFY(!columnsOf(db, "pending_operations").contains("next_attempt_at"));
        }
        // Equal byte for byte: the added columns and the version bump were all undone together.
        QCOMPARE(fileBytes(path), before);
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            // Removing the blocking table lets the next statement open and upgrade again.
            db.exec("DROP TABLE idx_cached_entries_start");
        }
        // The same object opens again on its next statement.
        QCOMPARE(test::await(database.getPendingOps()).size(), 1);
        test::await(database.close());
        SQLite::Database db(path.toStdString());
        QCOMPARE(userVersion(db), 5);
    }

    void newerVersionIsNeverLowered()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("db.sqlite");
        {
            AppDatabase database(path);
            test::await(database.countPending());
        }
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            // Stamps a version above this build's own, as a later release would.
            db.exec("PRAGMA user_version = 7");
        }
        {
            AppDatabase database(path);
            test::await(database.countPending());
        }
        SQLite::Database db(path.toStdString());
        // A newer file that this build can still use keeps its number; the class never writes its
        // own lower version.
        QCOMPARE(userVersion(db), 7);
    }

    void newerFileThisBuildCannotUseIsRefusedUnchanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("usable");
        // Rows marked usable only add columns that inserts can leave out, nullable or defaulted;
        // the others rename or drop what this build reads, or add a NOT NULL column without a
        // default that its inserts cannot fill.
        QTest::newRow("extra nullable column") << "ALTER TABLE pending_operations ADD COLUMN device TEXT NULL" << true;
        QTest::newRow("extra column with a default") << "ALTER TABLE pending_screenshots ADD COLUMN kind TEXT NOT NULL DEFAULT 'x'" << true;
        QTest::newRow("column renamed") << "ALTER TABLE pending_screenshots RENAME COLUMN metadata TO fields" << false;
        QTest::newRow("table gone") << "DROP TABLE pending_verifications" << false;
        QTest::newRow("required column we cannot fill")
            << "DROP TABLE pending_operations; CREATE TABLE pending_operations (id INTEGER PRIMARY KEY, type TEXT NOT NULL, "
               "entry_id TEXT NOT NULL, payload TEXT NOT NULL DEFAULT '{}', idempotency_key TEXT NOT NULL, retry_count INTEGER "
               "NOT NULL DEFAULT 0, created_at INTEGER NOT NULL DEFAULT 0, last_attempt INTEGER, next_attempt_at INTEGER, status "
               "TEXT NOT NULL DEFAULT 'pending', user_id TEXT, organization_id TEXT, device TEXT NOT NULL)"
            << false;
    }

    void newerFileThisBuildCannotUseIsRefusedUnchanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        const QString path = dir.filePath("db.sqlite");
        {
            AppDatabase database(path);
            // One row is written so a usable newer file can be shown to still read it.
            test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e1", "k")));
            test::await(database.close());
        }
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec(change.toStdString());
            db.exec("PRAGMA user_version = 9");
            SQLite::Statement journal(db, "PRAGMA journal_mode = DELETE"); // so the main file is the whole database
            journal.executeStep();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        // Captures log lines to count how often the refusal is reported.
        test::LogCapture logs;
        AppDatabase database(path);
        if (usable) {
            // The extra column is tolerated: the row is counted and the newer version number
            // stays.
            QCOMPARE(test::await(database.countPending()), 1);
            test::await(database.close());
            SQLite::Database db(path.toStdString());
            QCOMPARE(userVersion(db), 9);
            return;
        }
        // Three reads in a row each throw the same error, so each statement is refused again, yet
        // the log below holds the message once.
        for (int statement = 0; statement < 3; ++statement) {
            try {
                test::await(database.countPending());
                QFAIL("a newer file this build cannot use was read");
            } catch (const DatabaseTooNewError& error) {
                QCOMPARE(
                    QString::fromUtf8(error.what()), QStringLiteral("The local database was written by a newer version of Talvo Rododav"));
                QCOMPARE(error.fileVersion(), 9);
            }
        }
        // Writes are refused as well, and nothing reaches the file.
        QVERIFY_THROWS_EXCEPTION(
            DatabaseTooNewError, test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e2", "k2"))));
        test::await(database.close());
        int said = 0;
        for (const QString& line : logs.lines()) {
            said += line.startsWith("[AppDatabase] The local database was written by a newer version of Talvo Rododav") ? 1 : 0;
        }
        QCOMPARE(said, 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is byte-identical, so the refusal left it untouched.
        QVERIFY(file.readAll() == before);
    }

    void insertedOperationTakesItsDefaults()
    {
        QTemporaryDir dir;
        AppDatabase database(dir.filePath("db.sqlite"));
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // The insert helper fills only type, entry id and key; every other field comes from column
        // defaults.
        const qint64 id = test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e1", "stop_e1_5")));
        const auto ops = test::await(database.getPendingOps());
        QCOMPARE(ops.size(), 1);
        const PendingOperation& op = ops[0];
        QCOMPARE(op.id, id);
        QCOMPARE(op.payload, QStringLiteral("{}"));
        QCOMPARE(op.retryCount, 0);
        QCOMPARE(op.status, QStringLiteral("pending"));
        // created_at defaults to the current second, so it must fall within two seconds after the
        // moment taken before the insert.
        QVERIFY(op.createdAt.toSecsSinceEpoch() >= before && op.createdAt.toSecsSinceEpoch() <= before + 2);
        QVERIFY(!op.lastAttempt && !op.nextAttemptAt && !op.owner());
        QVERIFY(op.toString().startsWith("PendingOperation(id: 1, type: stop, entryId: e1, payload: {}, "));
        // JSON carries createdAt in milliseconds since the epoch.
        QCOMPARE(op.toJson().value("createdAt").toInteger(), op.createdAt.toMSecsSinceEpoch());
    }

    void recordsWithoutARequiredColumnAreRefused()
    {
        QTemporaryDir dir;
        AppDatabase database(dir.filePath("db.sqlite"));
        PendingOperationsCompanion op = PendingOperationsCompanion::insert("stop", "e1", "k");
        // Without its key the record is incomplete, and validation throws before any statement
        // runs.
        op.idempotencyKey.reset();
        QVERIFY_THROWS_EXCEPTION(DatabaseValidationError, test::await(database.insertOp(op)));
        // A screenshot without image bytes, and a verification with nothing set, are refused the
        // same way.
        PendingScreenshotsCompanion shot;
        shot.filename = "a.jpg";
        shot.capturedAt = QDateTime::currentDateTime();
        QVERIFY_THROWS_EXCEPTION(DatabaseValidationError, test::await(database.insertScreenshot(shot)));
        QVERIFY_THROWS_EXCEPTION(DatabaseValidationError, test::await(database.insertVerification({})));
        QVERIFY(!QFile::exists(dir.filePath("db.sqlite"))); // no statement ran, so nothing was opened
    }

    void sameSecondKeepsQueueOrder()
    {
        QTemporaryDir dir;
        FakeClock clock;
        AppDatabase database(dir.filePath("db.sqlite"), clock.function());
        // Three rows share one second and a fourth is a second older: within a second the order is
        // insertion order, not file name.
        const QDateTime second = QDateTime::fromSecsSinceEpoch(1'000);
        for (const char* name : { "c.jpg", "a.jpg", "b.jpg" }) {
            test::await(database.insertScreenshot(PendingScreenshotsCompanion::insert(second, name, "x")));
        }
        test::await(database.insertScreenshot(PendingScreenshotsCompanion::insert(second.addSecs(-1), "older.jpg", "x")));
        QStringList order;
        for (const auto& shot : test::await(database.getDuePendingScreenshots())) {
            order << shot.filename;
        }
        QCOMPARE(order, QStringList({ "older.jpg", "c.jpg", "a.jpg", "b.jpg" }));
        // With a limit of 2 only the first two rows in that order come back.
        const auto firstTwo = test::await(database.getDuePendingScreenshots({ .limit = 2, .replayableBy = std::nullopt }));
        QCOMPARE(firstTwo.size(), 2);
        QCOMPARE(firstTwo[1].filename, QStringLiteral("c.jpg"));
        // The count ignores the limit and reports all four due rows.
        QCOMPARE(test::await(database.countDuePendingScreenshots({ .limit = 2, .replayableBy = std::nullopt })), 4);

        // Operations inserted in the same second are also due in insertion order.
        for (const char* type : { "pause", "resume", "stop" }) {
            test::await(database.insertOp(PendingOperationsCompanion::insert(type, "e1", type)));
        }
        QStringList types;
        for (const auto& op : test::await(database.getDuePendingOps())) {
            types << op.type;
        }
        QCOMPARE(types, QStringList({ "pause", "resume", "stop" }));
    }

    void dueRuleAndRetryMarks()
    {
        QTemporaryDir dir;
        FakeClock clock;
        // 900 ms past the second; stored times are whole seconds, so the last attempt becomes
        // 1'700'000'000'000 ms and the 2 s delay gives 1'700'000'002'000.
        clock.now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900); // the fraction is cut off
        AppDatabase database(dir.filePath("db.sqlite"), clock.function());
        const qint64 id = test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e1", "k")));
        test::await(database.incrementOpRetry(id, 2s));
        auto op = test::await(database.getPendingOps()).value(0);
        QCOMPARE(op.retryCount, 1);
        QCOMPARE(op.lastAttempt->toMSecsSinceEpoch(), 1'700'000'000'000);
        QCOMPARE(op.nextAttemptAt->toMSecsSinceEpoch(), 1'700'000'002'000);
        // Times come back as local time.
        QCOMPARE(op.lastAttempt->timeSpec(), Qt::LocalTime);

        clock.now = QDateTime::fromSecsSinceEpoch(1'700'000'001);
        QVERIFY(test::await(database.getDuePendingOps()).isEmpty()); // one second early
        QCOMPARE(test::await(database.countPending()), 1); // still pending, though not due
        clock.now = QDateTime::fromSecsSinceEpoch(1'700'000'002);
        QCOMPARE(test::await(database.getDuePendingOps()).size(), 1); // equal to now is due

        // A failed row is neither due nor counted as pending.
        test::await(database.markOpFailed(id));
        QVERIFY(test::await(database.getDuePendingOps()).isEmpty());
        QCOMPARE(test::await(database.countPending()), 0);
        QCOMPARE(test::await(database.deleteCompletedOps()), 0); // failed rows stay
        test::await(database.close());
        SQLite::Database db(dir.filePath("db.sqlite").toStdString());
        // The failure stamps last_attempt with the clock's second at that moment, 1700000002, and
        // leaves retry_count at 1.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM pending_operations WHERE status = 'failed' AND last_attempt = 1700000002"), 1);
        QCOMPARE(scalar(db, "SELECT retry_count FROM pending_operations"), 1);
    }

    void aCommandWaitsBehindItsEntrysWaitingCommand()
    {
        QTemporaryDir dir;
        FakeClock clock;
        clock.now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        AppDatabase database(dir.filePath("db.sqlite"), clock.function());
        // e1 gets a pause and then a stop, while e2 gets an independent stop.
        const qint64 pause = test::await(database.insertOp(PendingOperationsCompanion::insert("pause", "e1", "k1")));
        test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e1", "k2")));
        test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e2", "k3")));
        // The retry puts the pause's next attempt 2 s ahead, so it is not due now.
        test::await(database.incrementOpRetry(pause, 2s));
        auto dueKeys = [&database] {
            QStringList keys;
            for (const auto& op : test::await(database.getDuePendingOps())) {
                keys << op.idempotencyKey;
            }
            return keys;
        };
        QCOMPARE(dueKeys(), QStringList({ "k3" })); // e1's stop waits behind e1's pause
        QCOMPARE(test::await(database.countDuePendingOps()), 1);
        // Two seconds on, the pause is due and the stop behind it is released with it, in
        // insertion order.
        clock.now = clock.now.addSecs(2);
        QCOMPARE(dueKeys(), QStringList({ "k1", "k2", "k3" }));
    }

    void batchesOfSentRowsAreMarkedTogether()
    {
        QTemporaryDir dir;
        AppDatabase database(dir.filePath("db.sqlite"));
        QList<qint64> ids;
        for (int i = 0; i < 1201; ++i) { // more ids than one statement takes
            ids << test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e", QStringLiteral("k%1").arg(i))));
        }
        // Leaves out the middle id so exactly one row stays pending; no row across the batches may
        // be missed or marked by mistake.
        const qint64 kept = ids.takeAt(600);
        test::await(database.markOpsCompleted(ids));
        const auto pending = test::await(database.getPendingOps());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().id, kept);
        // Only the 1200 completed rows are deleted.
        QCOMPARE(test::await(database.deleteCompletedOps()), 1200);
    }

    void sentImagesAreReadOneByOneAndDeletedTogether()
    {
        QTemporaryDir dir;
        AppDatabase database(dir.filePath("db.sqlite"));
        const QDateTime now = QDateTime::currentDateTime();
        const QByteArray image(300 * 1024, 'i'); // spans overflow pages
        QList<qint64> shots;
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg" }) {
            shots << test::await(database.insertScreenshot(PendingScreenshotsCompanion::insert(now, name, image)));
        }
        // Heads carry every field except the image, which stays empty until it is fetched by id.
        const auto heads = test::await(database.getDuePendingScreenshotHeads());
        QCOMPARE(heads.size(), 3);
        QCOMPARE(heads[1].filename, QStringLiteral("b.jpg"));
        QVERIFY(heads[1].imageBytes.isEmpty());
        QCOMPARE(test::await(database.getScreenshotImage(shots[1])), std::optional<QByteArray>(image));
        // An unknown id gives nullopt rather than throwing.
        QCOMPARE(test::await(database.getScreenshotImage(999)), std::nullopt);

        const qint64 check = test::await(database.insertVerification(PendingVerificationsCompanion::insert(now, "v.jpg", "y")));
        // Deleting by a list of ids passes over an id that does not exist.
        test::await(database.deleteScreenshots({ shots[0], shots[2], 999 }));
        test::await(database.deleteVerifications({ check }));
        const auto left = test::await(database.getPendingScreenshots());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, shots[1]);
        QCOMPARE(left.first().imageBytes, image);
        // The pending count spans the queues, and only the middle screenshot remains.
        QCOMPARE(test::await(database.countPending()), 1);
    }

    void completedRowsAreDeletedAndMissingIdsIgnored()
    {
        QTemporaryDir dir;
        AppDatabase database(dir.filePath("db.sqlite"));
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 shot = test::await(database.insertScreenshot(PendingScreenshotsCompanion::insert(now, "a.jpg", "x")));
        const qint64 check = test::await(database.insertVerification(PendingVerificationsCompanion::insert(now, "v.jpg", "y")));
        test::await(database.insertVerification(PendingVerificationsCompanion::insert(now, "w.jpg", "z")));
        test::await(database.markScreenshotCompleted(shot));
        test::await(database.markVerificationCompleted(check));
        // Marking or retrying an id that does not exist completes without effect.
        test::await(database.markOpCompleted(999)); // no such row: nothing happens
        test::await(database.incrementScreenshotRetry(999, 2s));
        // Only the second verification is still pending.
        QCOMPARE(test::await(database.countPending()), 1);
        QCOMPARE(test::await(database.deleteCompletedScreenshots()), 1);
        QCOMPARE(test::await(database.deleteCompletedVerifications()), 1);
        QCOMPARE(test::await(database.getPendingVerifications()).value(0).filename, QStringLiteral("w.jpg"));
        // AUTOINCREMENT: a deleted id is never given again.
        const qint64 next = test::await(database.insertScreenshot(PendingScreenshotsCompanion::insert(now, "b.jpg", "x")));
        QVERIFY(next > shot);
    }

    void skippedVerificationKeepsAZeroLengthImage()
    {
        QTemporaryDir dir;
        AppDatabase database(dir.filePath("db.sqlite"));
        const QDateTime now = QDateTime::currentDateTime();
        // A skipped verification stores an empty image together with its reason.
        test::await(database.insertVerification(PendingVerificationsCompanion::insert(now, "verification_1.jpg", QByteArray(), "busy")));
        test::await(
            database.insertVerification(PendingVerificationsCompanion::insert(now, "verification_2.jpg", QByteArray("\xFF\xD8\x00", 3))));
        const auto rows = test::await(database.getPendingVerifications());
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].imageBytes.isEmpty());
        QCOMPARE(rows[0].skipReason, std::optional<QString>("busy"));
        QCOMPARE(rows[1].imageBytes, QByteArray("\xFF\xD8\x00", 3));
        QVERIFY(!rows[1].skipReason);
        test::await(database.close());
        SQLite::Database db(dir.filePath("db.sqlite").toStdString());
        // The empty image is stored as a zero-length blob, not NULL, which keeps the NOT NULL
        // column valid.
        QCOMPARE(
            scalar(db, "SELECT COUNT(*) FROM pending_verifications WHERE typeof(image_bytes) = 'blob' AND length(image_bytes) = 0"), 1);
    }

    void ownersAreStampedAndFilterReplays()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("db.sqlite");
        {
            // Written before owners were recorded: both owner columns NULL.
            AppDatabase legacy(path);
            test::await(legacy.insertOp(PendingOperationsCompanion::insert("stop", "e0", "old")));
        }
        // From here on, each insert takes its owner from the source at the moment of the insert.
        AppDatabase database(path);
        const RowOwner ana { "u1", "o1" };
        const RowOwner ben { "u2", "o1" };
        std::optional<RowOwner> signedIn = ana;
        database.setOwnerSource([&] { return signedIn; });
        test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e1", "a")));
        signedIn = ben;
        test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e2", "b")));
        signedIn.reset();
        test::await(database.insertOp(PendingOperationsCompanion::insert("stop", "e3", "c"))); // nobody signed in
        auto explicitOwner = PendingOperationsCompanion::insert("stop", "e4", "d");
        explicitOwner.owner = RowOwner { "u1", "" }; // decided by u1 without an organisation, whoever is signed in now
        test::await(database.insertOp(explicitOwner));

        // Lists the keys of due rows the given owner may replay, in queue order.
        auto keysFor = [&](std::optional<RowOwner> owner) {
            QStringList keys;
            for (const auto& op : test::await(database.getDuePendingOps({ .limit = std::nullopt, .replayableBy = owner }))) {
                keys << op.idempotencyKey;
            }
            return keys;
        };
        // A row queued while nobody was signed in goes out under no session.
        QCOMPARE(keysFor(ana), QStringList({ "old", "a" }));
        QCOMPARE(keysFor(ben), QStringList({ "old", "b" }));
        // An explicit owner of u1 without an organisation matches only that owner, not the u1 in
        // o1.
        QCOMPARE(keysFor(RowOwner { "u1", "" }), QStringList({ "old", "d" }));
        QCOMPARE(keysFor(std::nullopt).size(), 5); // no filter asked
        QCOMPARE(test::await(database.countDuePendingOps({ .limit = std::nullopt, .replayableBy = ana })), 2);
        const auto all = test::await(database.getPendingOps());
        QCOMPARE(all[0].owner(), std::optional<RowOwner>());
        QCOMPARE(all[1].owner(), std::optional<RowOwner>(ana));
        // A nobody owner is stored as an empty user id with no organisation, which differs from
        // the NULL of a row written before owners.
        QVERIFY(all[3].owner()->isNobody());
        QCOMPARE(all[3].userId, std::optional<QString>(QString("")));
        QVERIFY(!all[3].organizationId);
        // An explicit owner with an empty organisation leaves the organisation column NULL.
        QCOMPARE(all[4].owner(), std::optional<RowOwner>(RowOwner { "u1", "" }));
        QVERIFY(!all[4].organizationId);
    }

    void closeDatabaseForgetsTheInstance()
    {
        test::TempHome home;
        test::await(AppDatabase::closeDatabase()); // none yet: nothing happens
        // instance creates the shared database on first use and returns the same one until
        // closeDatabase.
        const auto first = AppDatabase::instance();
        QCOMPARE(AppDatabase::instance(), first);
        test::await(first->insertOp(PendingOperationsCompanion::insert("stop", "e1", "k")));
        test::await(AppDatabase::closeDatabase());
        test::await(AppDatabase::closeDatabase()); // the second call does nothing
        // The old object still exists, but a statement on it now throws.
        QVERIFY_THROWS_EXCEPTION(DatabaseClosedError, test::await(first->countPending()));
        const auto second = AppDatabase::instance();
        QVERIFY(second != first);
        // A new instance opens the same default file and sees the row written earlier.
        QCOMPARE(test::await(second->countPending()), 1);
        test::await(AppDatabase::closeDatabase());
    }

    void statementsRunOffTheEventLoopInOrder()
    {
        QTemporaryDir dir;
        AppDatabase database(dir.filePath("db.sqlite"));
        // Issued without waiting; they still land in the order issued.
        std::vector<QCoro::Task<qint64>> inserts;
        for (int i = 0; i < 20; ++i) {
            inserts.push_back(database.insertOp(PendingOperationsCompanion::insert("stop", QString::number(i), QString::number(i))));
        }
        auto count = database.countPending();
        // The count is awaited first yet sees all 20 rows, because statements run on the worker in
        // the order issued.
        QCOMPARE(test::await(std::move(count)), 20);
        for (int i = 0; i < 20; ++i) {
            // Ids 1 to 20 follow the order of issue.
            QCOMPARE(test::await(std::move(inserts[i])), i + 1);
        }
    }

    // The caller's thread ends (its event dispatcher goes) while its
    // statement runs: the answer could never be delivered, so the caller
    // resumes at once with AwaitAbandoned and its frame is freed; the answer
    // that comes later is let go, never posted to the dispatcher gone.
    void aCallerWhoseThreadEndsFirstIsNotLeftWaiting()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("db.sqlite").toStdString();
        // Drives the worker directly, with its own connection factory.
        DatabaseWorker worker([path] { return std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); });
        QSemaphore running;
        QSemaphore release;
        std::atomic<int> ended { 0 }; // 1: answered, 2: abandoned
        std::atomic<bool> frameFreed { false };
        // The thread starts a coroutine whose statement blocks, then returns; the thread ends
        // while the statement is still waiting at the gate.
        std::unique_ptr<QThread> caller(QThread::create([&] {
            [](DatabaseWorker* on, QSemaphore* started, QSemaphore* gate, std::atomic<int>* end,
                std::atomic<bool>* freed) -> QCoro::Task<> {
                // Sets the flag when the coroutine frame is destroyed, which shows it was freed.
                const auto mark = qScopeGuard([freed] { *freed = true; });
                try {
                    // The statement signals that it started, then blocks until the test releases
                    // it.
                    auto held = on->run<int>([started, gate](SQLite::Database&) {
                        started->release();
                        gate->acquire();
                        return 1;
                    });
                    co_await std::move(held);
                    *end = 1;
                } catch (const AwaitAbandoned&) {
                    *end = 2;
                }
            }(&worker, &running, &release, &ended, &frameFreed);
        }));
        caller->start();
        // Waits until the statement holds the worker before the thread's end is checked.
        QVERIFY(running.tryAcquire(1, 5000));
        // The thread must end even though its statement has not returned.
        QVERIFY(caller->wait(5000));
        QCOMPARE(ended.load(), 2);
        QVERIFY(frameFreed.load());
        // Only now does the statement finish, and its answer must be let go.
        release.release();
        QCOMPARE(test::await(worker.run<int>([](SQLite::Database&) { return 2; })), 2); // the worker goes on
    }
};

QTEST_GUILESS_MAIN(TestAppDatabase)
#include "test_app_database.moc"
