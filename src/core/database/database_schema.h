#pragma once

namespace SQLite {
class Database;
}

namespace rododav {

// The file's tables, indices and upgrades. user_version holds the schema
// version; creation and every upgrade run in one transaction together with
// raising user_version, so a failed upgrade leaves the file as it was.
class DatabaseSchema {
public:
    static constexpr int schemaVersion = 5;
    static constexpr int pageSize = 16384; // for files created from now on

    // Creates or upgrades the file, then applies the per-connection pragmas.
    // A version newer than ours is left alone (never lowered); one whose queue
    // tables lack a column we use, or add one our inserts cannot fill, is
    // refused with DatabaseTooNewError before anything is written.
    static void open(SQLite::Database& db);

    static int userVersion(SQLite::Database& db);

private:
    static void create(SQLite::Database& db);
    static void upgrade(SQLite::Database& db, int from);
    static void createIndices(SQLite::Database& db);
    static void applyPragmas(SQLite::Database& db);
};

} // namespace rododav
